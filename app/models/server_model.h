#pragma once

#include "common/formatter/id_formatter.h"
#include "models/client.h"
#include "models/cm_constants.h"
#include "models/platform_model.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>

#include <QObject>
#include <QPointer>
#include <cstdint>

#include <functional>
#include <memory>

class DesktopTabController;
class FFI;
class QTimer;
struct TabInfo;
class WindowContext;

// The tag under which a client's login dialog is shown: "LOGIN" and the connection id.
QString getLoginDialogTag(int id);

// The controlled side's model: this computer's ID, the one-time password and password options,
// the service status, and (in the connection manager) the incoming clients with one tab each.
// Every session object owns one and every one polls; pages read the window-wide one.
// Invariant: clients()[i] and tab i of tabController() are the same connection.
class ServerModel : public QObject {
    Q_OBJECT
public:
    explicit ServerModel(FFI* parent);
    ~ServerModel() override;

    IDTextEditingController& serverId() { return _serverId; }
    TextEditingController& passwordController() { return _passwordController; }
    int statusNum() const { return _statusNum; }
    // The stored option when it is a known value, else its default.
    QString verificationMethod() const;
    QString temporaryPasswordLength() const;
    QString approveMode() const { return _approveMode; }
    bool allowNumericOneTimePassword() const { return _allowNumericOneTimePassword; }
    bool showElevation() const { return _showElevation; }
    void setShowElevation(bool show);
    // Set once when the connection manager starts, before its first show or hide.
    bool cmHiddenByConfig() const { return _cmHiddenByConfig; }
    void setCmHiddenByConfig(bool hidden) { _cmHiddenByConfig = hidden; }
    int emptyClientTicks() const { return _emptyClientTicks; }
    const QList<std::shared_ptr<Client>>& clients() const { return _clients; }
    DesktopTabController& tabController() const { return *_tabController; }

    // Fills in the page of a client's tab (its connection card); none: the tab host shows an empty page.
    std::function<void(TabInfo& tab, const std::shared_ptr<Client>& client)> clientPageBuilder;

    // Restarts the poll with the new interval.
    void setTimings(CmTimings timings);
    const CmTimings& timings() const { return _timings; }

    // Pending minimise after a client was authorised; pointer activity in the window cancels it.
    bool hasCmHiddenTimer() const { return !_cmHiddenTimer.isNull(); }
    void cancelCmHiddenTimer();

    // Makes this model the target of the window's unclaimed events, starts the service and
    // reloads the clients.
    QCoro::Task<> startService();
    QCoro::Task<> fetchID();
    QCoro::Task<> updatePasswordModel();
    QCoro::Task<> setVerificationMethod(QString method);
    QCoro::Task<> setTemporaryPasswordLength(QString length);
    QCoro::Task<> setApproveMode(QString mode);
    QCoro::Task<> switchAllowNumericOneTimePassword();
    // Reloads the clients and their tabs from the core; an undecodable list changes nothing.
    QCoro::Task<> updateClientState();

    // The connection manager's events; a bad payload is logged and changes nothing. They apply in
    // their order, for a slice of each turn of the event loop (timings().clientEventSlice): a burst of
    // clients that the core sent while the window was busy arrives in one turn and must not hold it.
    void addConnection(const GlobalEvent& event);
    void onClientRemove(const GlobalEvent& event);
    void updateVoiceCallState(const GlobalEvent& event);
    // Client events received and not applied yet.
    qsizetype pendingClientEvents() const { return _pendingClientEvents.size(); }

    // Accepts a waiting client (the answer is not awaited).
    void sendLoginResponse(const std::shared_ptr<Client>& client, bool response);
    // Selects the client's tab; an unknown id selects nothing.
    void jumpTo(int id);
    // Closes every connection, then empties the list and the tabs.
    QCoro::Task<> closeAll(bool byOperator = true);

    // One poll tick: the service status, the client count of the connection manager, the password.
    QCoro::Task<> timerCallback();

signals:
    void changed();
    // One client's record changed (besides `changed`): only that client's page redraws.
    void clientChanged(int id);
    // What every client's control panel depends on changed: elevation offered, approve mode.
    void controlsChanged();

private:
    WindowContext* context() const;
    bool isCm() const;
    QString tr(const QString& text) const;
    int indexOf(int id) const;
    // `arrived`: a client new to the list (not one a reload lists again).
    void addTab(const std::shared_ptr<Client>& client, bool arrived = true);
    void removeAt(int index);
    void dismissLoginDialog(int id);
    void showCmWindowLater();
    void hideCmWindowLater();
    void closeWindowLater();
    void bringToFrontLater();
    QCoro::Task<> firstTick();
    void queueClientEvent(void (ServerModel::*apply)(const GlobalEvent&), const GlobalEvent& event);
    void applyClientEvents();
    void applyAddConnection(const GlobalEvent& event);
    void applyClientRemove(const GlobalEvent& event);
    void applyVoiceCallState(const GlobalEvent& event);

    QPointer<FFI> _parent;
    QPointer<WindowContext> _context;
    IDTextEditingController _serverId;
    TextEditingController _passwordController;
    int _statusNum = 0;
    QString _verificationMethod;
    QString _temporaryPasswordLength;
    QString _approveMode;
    bool _allowNumericOneTimePassword = false;
    bool _showElevation = false;
    bool _cmHiddenByConfig = false;
    int _emptyClientTicks = 0;
    QList<std::shared_ptr<Client>> _clients;
    // Counts the clients' events; a reload that an event overtook reads the core's list again.
    std::uint64_t _clientEvents = 0;
    QList<std::pair<void (ServerModel::*)(const GlobalEvent&), GlobalEvent>> _pendingClientEvents;
    // The current turn's slice: started by its first client event, ended by a call posted then.
    QElapsedTimer _slice;
    bool _sliceOpen = false;
    DesktopTabController* _tabController;
    QPointer<QTimer> _cmHiddenTimer;
    QTimer* _poll;
    bool _closing = false; // the close was asked for; ticks still in flight end quietly
    CmTimings _timings;
};
