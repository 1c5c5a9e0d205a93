#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class CmClientPanel;
class CmClientPages;
class ServerModel;
class WindowContext;
struct Client;

// The page of one client's tab: empty and light while not shown; shown, it holds the client's panel
// (a new one from the turn after it was shown).
class CmClientSlot : public QWidget {
    Q_OBJECT
public:
    CmClientSlot(CmClientPages* pages, std::shared_ptr<Client> client, QWidget* parent = nullptr);

    const std::shared_ptr<Client>& client() const { return _client; }
    // None while the client was not shown lately.
    CmClientPanel* panel() const { return _panel; }
    void dropPanel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CmClientPages;
    QPointer<CmClientPages> _pages;
    std::shared_ptr<Client> _client;
    QPointer<CmClientPanel> _panel;
};

// The connection manager's client panels, built only for the clients shown. A panel is a few dozen
// widgets, so thousands of clients with one panel each would cost a gigabyte and long stalls; the
// panels shown last are kept for quick switching between tabs and older ones are dropped. A client's
// record stays in the server model, which also counts its connected time here, once a second.
class CmClientPages : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeptPanels = 4;

    CmClientPages(WindowContext* context, ServerModel* server, QObject* parent = nullptr);

    // The page of a client's tab; its panel is built once it is shown.
    CmClientSlot* createPage(const std::shared_ptr<Client>& client);
    // The panels that exist now, shown last at the end.
    QList<CmClientPanel*> builtPanels() const;

private:
    friend class CmClientSlot;
    // The slot's panel, built when it has none; the slot becomes the one shown last.
    CmClientPanel* panelFor(CmClientSlot* slot);
    void tick();

    QPointer<WindowContext> _context;
    QPointer<ServerModel> _server;
    QList<QPointer<CmClientSlot>> _recent; // slots holding a panel, shown last at the end
    QTimer _clock;
};
