#pragma once

#include "models/port_forward_rules.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopTabController;
class FFI;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WindowContext;

// What a port-forward page is opened with.
struct PortForwardPageArgs {
    QString id;
    std::optional<QString> password;
    QPointer<DesktopTabController> tabController;
    bool isRDP = false;
    bool forceRelay = false;
    bool isSharedPassword = false;
    std::optional<QString> connToken;
};

// The page of one peer in the port-forward window. It owns a port-forward session to the peer, in
// which the core listens on the local ports of the peer's stored rules. The TCP variant shows those
// rules with a row to add one and a remove button on each; the RDP variant one fixed row to the
// peer's own RDP service with a button that asks the core for an RDP client through the tunnel.
// The core stores and applies the rules; the page only asks it to add or remove one and reads the
// stored list again.
class PortForwardPage : public QWidget {
    Q_OBJECT
public:
    PortForwardPage(WindowContext* context, PortForwardPageArgs args, QWidget* parent = nullptr);
    ~PortForwardPage() override;

    QString peerId() const { return _args.id; }
    bool isRDP() const { return _args.isRDP; }
    // The page's session; throws once the page let it go.
    FFI& ffi() const;
    const QList<PortForwardRule>& rules() const { return _rules; }
    // The reason the last add or remove failed, "" when it did not.
    QString errorText() const;

    // Reads the peer's stored rules again; on a record that does not decode the table keeps its rules.
    void refreshTunnelConfig();
    // The add row's "Add": checks the fields, asks the core for the rule and shows the stored list.
    QCoro::Task<> addRule();
    QCoro::Task<> removeRule(int localPort);
    // "New RDP": asks the core to start an RDP client through the tunnel, without waiting.
    void newRdp();

    // The tag of the page's session object in the window's instance registry.
    static QString registryTag(const QString& peerId) { return u"pf_"_qs + peerId; }

signals:
    void rulesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    QWidget* buildPrompt();
    QWidget* buildTunnel();
    QWidget* buildTunnelAddRow();
    QWidget* buildTunnelDataRow(const PortForwardRule& rule, int index);
    QLineEdit* buildTunnelInputCell(const QString& name, const QString& hint, bool isPort);
    QWidget* buildRdp();
    void showRules();
    void setError(const QString& text);
    void setBusy(bool busy);
    void applyColors();
    void dispose();

    QPointer<WindowContext> _context;
    PortForwardPageArgs _args;
    std::unique_ptr<FFI> _ffi;
    QList<PortForwardRule> _rules;
    QWidget* _prompt = nullptr;
    QWidget* _box = nullptr;
    QWidget* _rdpRow = nullptr;
    QVBoxLayout* _ruleRows = nullptr;
    QLineEdit* _localPort = nullptr;
    QLineEdit* _remoteHost = nullptr;
    QLineEdit* _remotePort = nullptr;
    QPushButton* _addButton = nullptr;
    QLabel* _error = nullptr;
    bool _busy = false; // an add or remove is on its way to the core
};
