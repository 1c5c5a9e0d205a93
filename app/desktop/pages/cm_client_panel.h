#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ServerModel;
class WindowContext;
struct Client;

// The page of one connection-manager tab: who connects and since when, what the remote side may
// do, and the buttons that accept, refuse, elevate, answer a voice call and end the connection.
// Every click passes the click guard; the page redraws when its client's record changes. The
// window builds panels only for the clients it shows (CmClientPages), which also counts their time.
class CmClientPanel : public QWidget {
    Q_OBJECT
public:
    CmClientPanel(WindowContext* context, ServerModel* server, std::shared_ptr<Client> client,
                  QWidget* parent = nullptr);

    const std::shared_ptr<Client>& client() const { return _client; }
    int connectedSeconds() const;

    // Runs `action` for a click on this panel through the click guard.
    void guarded(std::function<void()> action);

    // The actions of the control panel.
    void handleAccept(bool elevate);
    void handleElevate();
    void handleDisconnect();
    void handleSwitchBack();
    void handleVoiceCall(bool accept);
    void closeVoiceCall();
    void handleClose();
    void showAudioInputMenu(QPoint globalPosition);
    // Flips a permission: the record follows at once and goes back when the core refuses.
    void switchPermission(const QString& name);
    // The status line: connected or not, and for how long.
    void updateStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildBoard();
    QWidget* buildControls();
    QPushButton* button(const QString& label, const QString& color, const QString& icon, std::function<void()> action,
                        const QString& tooltip = {});
    QString tr(const QString& text) const;
    bool elevationOffered() const;
    void minimizeWindow();

    QPointer<WindowContext> _context;
    QPointer<ServerModel> _server;
    std::shared_ptr<Client> _client;
    QVBoxLayout* _layout;
    QLabel* _status = nullptr;
    QToolButton* _sideButton = nullptr;
    QWidget* _board = nullptr;
    QWidget* _controls = nullptr;
    bool _selectedOnce = false;
    bool _stale = false; // the shared controls changed while the page was hidden
};
