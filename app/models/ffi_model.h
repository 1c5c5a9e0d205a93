#pragma once

#include "models/cached_peer_data.h"
#include "models/peer_info.h"
#include "models/platform_model.h"
#include "models/session_model_constants.h"
#include "models/session_prompts.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class FFI;
class WindowContext;
struct SessionDisplaySteps;

// The text form of an event entry: a text as it stands, any other value as JSON; "" when missing.
QString eventText(const GlobalEvent& event, const char* key);

// A toast a session asks for; the window's view shows it (red for errors, a loading indicator
// without text), one at a time.
struct ToastRequest {
    QString type;
    QString text; // translated; empty for the loading indicator
    int durationMs = 2000;
    bool isError() const { return type.contains(u"error"_qs); }
};

// The session's state notifier: peer information, permissions, connection facts, view-only and
// show-my-cursor, and the event dispatcher that applies the core's session events to them and to
// the other sub-models. Shared between its FFI and the dispatchers it built, so that a dispatcher
// left installed as the window's fallback still applies the events that need no FFI.
class FfiModel : public QObject, public std::enable_shared_from_this<FfiModel> {
    Q_OBJECT
public:
    // An asynchronous function of one decoded event map.
    using Dispatcher = std::function<QCoro::Task<>(GlobalEvent event)>;

    FfiModel(FFI* parent, WindowContext* context);
    ~FfiModel() override;

    // The owning FFI, or nullptr once it is gone.
    FFI* parentFFI() const { return _parent.data(); }
    WindowContext* context() const;
    const QUuid& sessionId() const { return _sessionId; }

    PeerInfo& peerInfo() { return *_peerInfo; }
    CachedPeerData& cachedPeerData() { return _cachedPeerData; }
    const std::map<QString, bool>& permissions() const { return _cachedPeerData.permissions; }
    // An unreported permission counts as granted.
    bool permission(const QString& name) const;
    bool keyboard() const { return permission(u"keyboard"_qs); }
    std::optional<bool> secure() const { return _secure; }
    std::optional<bool> direct() const { return _direct; }
    bool touchMode() const { return _touchMode; }
    bool viewOnly() const { return _viewOnly; }
    bool showMyCursor() const { return _showMyCursor; }
    bool isPeerAndroid() const { return _peerInfo->platform == u"Android"_qs; }
    bool isPeerLinux() const { return _peerInfo->platform == u"Linux"_qs; }
    Observable<bool> waitingForImage{true};
    Observable<bool> waitingForFirstImage{true};
    bool renderSwitchPending = false;

    void clear();

    // Session state and peer-driven settings.
    void updatePermission(const GlobalEvent& event, const QString& peerId);
    void setPermissions(std::map<QString, bool> permissions);
    void clearPermissions();
    void setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType);
    void setViewOnly(const QString& peerId, bool on);
    void setShowMyCursor(bool on);
    QCoro::Task<> updatePrivacyMode(QUuid sessionId, QString peerId);
    void updateBlockInputState(const GlobalEvent& event, const QString& peerId);
    void handleSyncPeerOption(const GlobalEvent& event, const QString& peerId);
    void handlePortableServiceRunning(const GlobalEvent& event);
    QCoro::Task<> onUrlSchemeReceived(GlobalEvent event);
    void handleToast(const GlobalEvent& event);
    QCoro::Task<> checkDesktopKeyboardMode();

    // Peer information.
    QCoro::Task<> handlePeerInfo(GlobalEvent event, QString peerId, bool cache);
    void handlePlatformAdditions(const GlobalEvent& event);
    void handleResolutions(const QString& text);
    QCoro::Task<> handleFollowCurrentDisplay(GlobalEvent event, QUuid sessionId, QString peerId);
    void updateLastCursorId(const GlobalEvent& event) { _cachedPeerData.lastCursorId = event; }
    // Replays the cached data of a moved tab or a monitor window.
    QCoro::Task<> handleCachedPeerData(CachedPeerData data, QString peerId);

    // Displays.
    QCoro::Task<> handleSyncPeerInfo(GlobalEvent event, QUuid sessionId, QString peerId);
    QCoro::Task<> handleSwitchDisplay(GlobalEvent event, QUuid sessionId, QString peerId);
    // Tells the core the sizes of the shown displays when their rectangle changed.
    QCoro::Task<> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
    QCoro::Task<> switchToNewDisplay(int display, QUuid sessionId, QString peerId, bool updateCursorPos = false);
    // The rectangle of the shown displays (display scale only for a Linux peer), or none.
    std::optional<QRect> displaysRect() const;
    std::optional<QRect> lastDisplaysRect() const { return _lastDisplaysRect; }
    // The display the user chose through the monitor menu; cancels a pending restore.
    void setLastSelectedDisplay(int display);
    std::optional<int> pendingMonitorRestore() const { return _pendingMonitorRestore; }
    void cancelPendingMonitorRestore();
    // Shows the display waiting to be restored after a reconnect, if any.
    void applyPendingMonitorRestore();
    // The session's part of switching the shown display in this tab (the monitor controls' road).
    SessionDisplaySteps displaySteps();
    QCoro::Task<> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);

    // Message boxes, connection errors and reconnection.
    QCoro::Task<> handleMsgBox(GlobalEvent event, QUuid sessionId);
    QCoro::Task<> showMsgBox(QUuid sessionId, SessionMessage message);
    void reconnect(QUuid sessionId, bool forceRelay);
    bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
    QCoro::Task<> showRelayHintDialog(QUuid sessionId, SessionMessage message);
    void showPrivacyFailedDialog(QUuid sessionId, SessionMessage message);
    void showConnectedWaitingForImage(QUuid sessionId, SessionMessage message);
    void cancelMsgBox(const GlobalEvent& event, const QUuid& sessionId);
    void resetRestartReconnectState() { _restartReconnectTimer.stop(); }
    void clearWaitingForImage(const QUuid& sessionId);
    // Ends the waiting for the image; run for every frame.
    void onFrameShown();
    int reconnectDelaySeconds() const { return _reconnectDelaySeconds; }
    bool isReconnectScheduled() const { return _reconnectTimer.isActive(); }
    bool isRestartReconnectPending() const { return _restartReconnectTimer.isActive(); }

    // Windows sessions, screenshots and print jobs.
    void handleMultipleWindowsSession(const GlobalEvent& event, const QUuid& sessionId);
    // The toolbar's screenshot action: in progress until the result or the time-out.
    void startScreenshotTimer() { _screenshotTimer.start(timings.screenshotPending); }
    bool isScreenshotPending() const { return _screenshotTimer.isActive(); }
    void handleScreenshot(const GlobalEvent& event, const QUuid& sessionId);
    void handlePrinterRequest(const GlobalEvent& event, const QUuid& sessionId);

    // What the session shows its user; set by the session's page.
    void setPrompts(SessionPrompts* prompts) { _prompts = prompts; }
    SessionPrompts* prompts() const { return _prompts.data(); }
    SessionTimings timings;

    // The dispatcher bound to this model, a session id and a peer id.
    Dispatcher startEventListener(const QUuid& sessionId, const QString& peerId);
    // Installs that dispatcher as the window's fallback for unclaimed global events.
    QCoro::Task<> updateEventListener(QUuid sessionId, QString peerId);

signals:
    void changed();
    void toastRequested(const ToastRequest& toast);
    // The shown displays changed: the canvas re-reads its view style.
    void shownDisplaysChanged(bool updateCursorPos);
    // The display list changed: the canvas re-reads its scroll style.
    void displayListChanged();

private:
    void schedulePendingMonitorRestore(int reported, bool cache);
    static QList<RemoteDisplay> decodeDisplays(const QString& text);
    void restartReconnect(const QUuid& sessionId);
    // The session message box, or a log line when the session shows nothing.
    void showMessage(const SessionMessage& message, SessionPrompts::MsgBoxActions actions = {});
    QCoro::Task<> endConnectionWithNote(SessionMessage message);
    QString translated(const QString& text) const;

    // A missing per-peer state is ignored.
    template <typename State, typename V> void setPeerState(const QString& peerId, V value);

    QPointer<FFI> _parent;
    QPointer<WindowContext> _context;
    QUuid _sessionId;
    CachedPeerData _cachedPeerData;
    std::unique_ptr<PeerInfo> _peerInfo;
    std::optional<bool> _secure;
    std::optional<bool> _direct;
    bool _touchMode = false;
    bool _viewOnly = false;
    bool _showMyCursor = false;
    // Counts clear(): a handler that awaited across one stops writing into the fresh state.
    quint64 _generation = 0;

    QPointer<SessionPrompts> _prompts;
    std::optional<int> _lastSelectedDisplay;
    std::optional<int> _pendingMonitorRestore;
    QTimer _pendingMonitorRestoreTimer;
    std::optional<QRect> _lastDisplaysRect;
    int _reconnectDelaySeconds = kReconnectFirstDelaySeconds;
    QTimer _reconnectTimer;
    QTimer _restartReconnectTimer;
    std::optional<std::chrono::steady_clock::time_point> _offlineRetryStartedAt;
    QTimer _waitingForImageTimer;
    QTimer _screenshotTimer;
};
