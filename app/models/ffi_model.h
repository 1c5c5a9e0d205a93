#pragma once

#include "models/cached_peer_data.h"
#include "models/peer_info.h"
#include "models/platform_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class FFI;
class WindowContext;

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

    // Events whose handling later work builds (message boxes, screenshots, print jobs, Windows
    // sessions, display changes) are announced through `forwarded` until then.
    void forwardToLaterWork(const QString& handler, const GlobalEvent& event) {
        emit forwarded(handler, event);
    }

    // The dispatcher bound to this model, a session id and a peer id.
    Dispatcher startEventListener(const QUuid& sessionId, const QString& peerId);
    // Installs that dispatcher as the window's fallback for unclaimed global events.
    QCoro::Task<> updateEventListener(QUuid sessionId, QString peerId);

signals:
    void changed();
    void toastRequested(const ToastRequest& toast);
    void forwarded(const QString& handler, const GlobalEvent& event);

private:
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
};
