/*
 * Applies the core's events for one session to the model: permissions, connection type, peer
 * information, displays and options. Handlers update the model's own fields, the per-peer states
 * in the window's registry that other elements watch, and the cached peer data, then emit changed.
 * handlePeerInfo is the central path; it runs for a live event and, through handleCachedPeerData,
 * for stored data. Handlers that wait check afterwards whether the model still exists, and
 * handlePeerInfo also checks a generation number that clear raises.
 */
#include "models/ffi_model.h"

#include "common/core_facts_cache.h"
#include "common/links.h"
#include "common/shared_state.h"
#include "detach.h"
#include "models/audit_client.h"
#include "models/chat_model.h"
#include "models/cursor_model.h"
#include "models/file_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_event_dispatcher.h"
#include "models/terminal_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "top_level_window.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {
// The kind of a session as the audit server counts it.
int connTypeCode(ConnType kind) {
    // Port forwarding and RDP count as the same kind. The return after the switch serves values
    // outside the enumeration.
    switch (kind) {
    case ConnType::defaultConn:
        return 0;
    case ConnType::fileTransfer:
        return 1;
    case ConnType::portForward:
    case ConnType::rdp:
        return 2;
    case ConnType::viewCamera:
        return 3;
    case ConnType::terminal:
        return 4;
    }
    return 0;
}
} // namespace

// Gives values one textual form, so a comparison with "true" holds for the text "true" as well as
// for a JSON true, and the number 3 reads as "3". Missing and null values both read as empty.
QString eventText(const GlobalEvent& event, const char* key) {
    const auto it = event.find(key);
    if (it == event.end() || it->is_null()) return {};
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

FfiModel::FfiModel(FFI* parent, WindowContext* context)
    : _parent(parent), _context(context), _peerInfo(std::make_unique<PeerInfo>()) {
    // Each timer stands for one pending action and fires once per start; repeating, as for
    // reconnects, needs a new start.
    for (auto* timer : {&_pendingMonitorRestoreTimer, &_reconnectTimer, &_restartReconnectTimer,
                        &_waitingForImageTimer, &_screenshotTimer})
        timer->setSingleShot(true);
    connect(&_pendingMonitorRestoreTimer, &QTimer::timeout, this, &FfiModel::applyPendingMonitorRestore);
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] { reconnect(_sessionId, false); });
    connect(&_restartReconnectTimer, &QTimer::timeout, this, [this] {
        // This timer may fire when the session has already been closed, and a closed session must
        // not be connected again.
        if (auto* ffi = parentFFI(); ffi && !ffi->isClosed()) reconnect(_sessionId, false);
    });
    connect(&_waitingForImageTimer, &QTimer::timeout, this, [this] {
        // No image yet: an empty OS password wakes a peer that waits at its logon screen.
        if (!waitingForFirstImage.value() || renderSwitchPending || !_context) return;
        detach(_context->platformFFI().bind().sessionInputOsPassword(_sessionId, QString()),
               u"session_input_os_password: "_qs);
    });
    // Expiry changes no field here; the signal alone makes listeners read the model again.
    connect(&_screenshotTimer, &QTimer::timeout, this, &FfiModel::changed);
    clear();
    if (parent) _sessionId = parent->sessionId();
}

WindowContext* FfiModel::context() const {
    return _context.data();
}

FfiModel::~FfiModel() = default;

// The state type supplies both the value type and the registry tag for the peer. When the window
// has no such state registered, the value is dropped without an error.
template <typename State, typename V> void FfiModel::setPeerState(const QString& peerId, V value) {
    if (!_context) return;
    if (auto* state = _context->registry().findOrNull<typename State::Value>(State::tag(peerId)))
        state->set(std::move(value));
}
// The displays' part of the model sets the current display too.
template void FfiModel::setPeerState<CurrentDisplayState, int>(const QString& peerId, int value);

// A permission the peer has not mentioned counts as granted; only an entry that is false denies
// it.
bool FfiModel::permission(const QString& name) const {
    const auto it = permissions().find(name);
    return it == permissions().end() || it->second;
}

void FfiModel::clear() {
    // Raising the number tells a handlePeerInfo that is still waiting that its peer information is
    // no longer wanted. The record is replaced as well, so a reference into the old one must not
    // be kept across a wait.
    ++_generation;
    _peerInfo = std::make_unique<PeerInfo>();
    _lastSelectedDisplay.reset();
    cancelPendingMonitorRestore();
    _secure.reset();
    _direct.reset();
    _reconnectTimer.stop();
    _restartReconnectTimer.stop();
    clearPermissions();
    _waitingForImageTimer.stop();
    _screenshotTimer.stop();
}

// --- permissions and connection --------------------------------------------------------------------

void FfiModel::updatePermission(const GlobalEvent& event, const QString& peerId) {
    // Read before the entries are applied, because only the change from allowed to denied ends
    // relative mouse mode and shows the tip.
    const bool keyboardBefore = keyboard();
    for (const auto& [key, value] : event.items()) {
        if (key == "name" || key.empty()) continue;
        // Only the text "true" grants; any other text and any other JSON type, even a JSON true,
        // is stored as denied. Names the event leaves out keep their earlier value.
        _cachedPeerData.permissions[QString::fromStdString(key)] =
            value.is_string() && value.get<std::string>() == "true";
    }
    auto* parent = parentFFI();
    if (parent && parent->connType() == ConnType::defaultConn)
        setPeerState<KeyboardEnabledState>(peerId, keyboard());
    if (keyboardBefore && !keyboard() && parent && parent->inputModel().relativeMouseMode.value()) {
        parent->inputModel().exitRelativeMouseMode();
        // Without the core's bindings there is no translation, so the message key itself is shown.
        const auto tip = _context && _context->platformFFI().hasBind()
                             ? _context->platformFFI().translate(u"rel-mouse-permission-lost-tip"_qs,
                                                                 PlatformFFI::localeName())
                             : u"rel-mouse-permission-lost-tip"_qs;
        emit toastRequested(ToastRequest{u"info"_qs, tip, 3000});
    }
    QStringList entries;
    for (const auto& [name, granted] : permissions())
        entries << logText(name) + u": "_qs + (granted ? u"true"_qs : u"false"_qs);
    qvLog(u"updatePermission: {"_qs + entries.join(u", "_qs) + u'}');
    emit changed();
}

void FfiModel::setPermissions(std::map<QString, bool> permissions) {
    _cachedPeerData.permissions = std::move(permissions);
}

void FfiModel::clearPermissions() {
    _cachedPeerData.permissions.clear();
}

// The values go into the cache and the model even without a window; only the per-peer state needs
// the context. A direct connection is written there as an empty text and a relayed one as
// "_relay".
void FfiModel::setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType) {
    _cachedPeerData.secure = secure;
    _cachedPeerData.direct = direct;
    _cachedPeerData.streamType = streamType;
    _secure = secure;
    _direct = direct;
    if (!_context) return;
    if (auto* type = _context->registry().findOrNull<ConnectionType>(ConnectionTypeState::tag(peerId))) {
        type->secure.set(secure ? u"secure"_qs : u"insecure"_qs);
        type->direct.set(direct ? QString() : u"_relay"_qs);
        type->streamType.set(streamType);
    }
}

void FfiModel::setViewOnly(const QString& peerId, bool on) {
    // The check reads the version in the peer information, so that has to be filled before this
    // call, as handlePeerInfo does. For a peer older than 1.2.0 the call changes nothing.
    if (!_context || versionCmp(_context, _peerInfo->version, u"1.2.0"_qs) < 0) return;
    const bool showRemoteCursor =
        on || _context->platformFFI().bind().sessionGetToggleOptionSync(_sessionId, u"show-remote-cursor"_qs);
    // Written even when view-only itself stays the same, since the cursor option may have changed
    // on its own. View-only always shows the remote cursor, whatever the option says.
    setPeerState<ShowRemoteCursorState>(peerId, showRemoteCursor);
    if (_viewOnly == on) return;
    _viewOnly = on;
    emit changed();
}

void FfiModel::setShowMyCursor(bool on) {
    if (_showMyCursor == on) return;
    _showMyCursor = on;
    emit changed();
}

// Stores the key of the privacy implementation in use, or an empty text when the mode is off.
// Listeners are told at once, before the key is known; the state itself is set after the wait, if
// the model still exists. The ids are taken by value because they are needed after it.
QCoro::Task<> FfiModel::updatePrivacyMode(QUuid sessionId, QString peerId) {
    emit changed();
    QPointer<FfiModel> self = this;
    try {
        if (!_context) co_return;
        QString key;
        if (_context->platformFFI().bind().sessionGetToggleOptionSync(sessionId, u"privacy-mode"_qs)) {
            const auto implKey =
                co_await _context->platformFFI().bind().sessionGetOption(sessionId, u"privacy-mode-impl-key"_qs);
            if (!self) co_return;
            key = implKey.value_or(u"privacy_mode_impl_mag"_qs);
        }
        setPeerState<PrivacyModeState>(peerId, key);
    } catch (...) {
        // Ignored: the state keeps its value until the next change.
    }
}

void FfiModel::updateBlockInputState(const GlobalEvent& event, const QString& peerId) {
    emit changed();
    setPeerState<BlockInputState>(peerId, eventText(event, "input_state") == u"on"_qs);
}

void FfiModel::handleSyncPeerOption(const GlobalEvent& event, const QString& peerId) {
    const auto key = eventText(event, "k");
    if (key == u"view-only"_qs) {
        const auto value = event.find("v");
        // Here the value must be a JSON boolean; the text "true" is ignored.
        if (value != event.end() && value->is_boolean()) setViewOnly(peerId, value->get<bool>());
    } else if (key == u"keyboard_mode"_qs) {
        // The event serves only as a notice: the mode is updated by the input model, not taken
        // from the event.
        if (auto* parent = parentFFI()) detach(parent->inputModel().updateKeyboardMode(), u"updateKeyboardMode: "_qs);
    } else if (key == u"input_source"_qs) {
        if (_context) _context->stateGlobal().getInputSource(true);
    }
}

void FfiModel::handlePortableServiceRunning(const GlobalEvent& event) {
    if (auto* parent = parentFFI())
        parent->elevationModel().setPortableServiceRunning(eventText(event, "running") == u"true"_qs);
}

// Tries the link as one of the application's own first, then as the command to close, and
// otherwise brings the window to the front. A link with the right prefix that handleUriLink does
// not accept falls through to these later cases.
QCoro::Task<> FfiModel::onUrlSchemeReceived(GlobalEvent event) {
    QPointer<WindowContext> context = _context;
    if (!context) co_return;
    const auto link = eventText(event, "url").trimmed();
    const auto prefix = context->platformFFI().bind().mainUriPrefixSync();
    // Every text starts with an empty prefix, so without the first test any link would count as
    // the application's own.
    if (!prefix.isEmpty() && link.startsWith(prefix) && handleUriLink(context, UriLinkSource{{}, {}, link}))
        co_return;
    if (link == u"close"_qs) {
        qvLog(u"closing all instances"_qs);
        co_await context->multiWindowManager().closeAllSubWindows();
        // Closing the other windows takes time, and this window's context may go with it. Its own
        // window is closed last.
        if (!context) co_return;
        if (auto* controller = MultiWindowController::of(context->engine()))
            if (auto* window = controller->window()) window->close();
        co_return;
    }
    co_await windowOnTop(context, std::nullopt);
}

void FfiModel::handleToast(const GlobalEvent& event) {
    ToastRequest toast;
    toast.type = event.contains("type") ? eventText(event, "type") : u"info"_qs;
    const auto text = eventText(event, "text");
    const auto duration = event.find("dur_msec");
    // A duration of another type, including a number written as text, leaves the request's default
    // in place.
    if (duration != event.end() && duration->is_number_integer()) toast.durationMs = duration->get<int>();
    if (!text.isEmpty())
        toast.text = _context && _context->platformFFI().hasBind()
                         ? _context->platformFFI().translate(text, PlatformFFI::localeName())
                         : text;
    emit toastRequested(toast);
}

QCoro::Task<> FfiModel::checkDesktopKeyboardMode() {
    if (!_context) co_return;
    QPointer<WindowContext> context = _context;
    const auto sessionId = _sessionId;
    // The lambda refers to the local context pointer, so it sees when the window goes away; it may
    // be called only after that pointer has been checked.
    const auto supported = [&context, &sessionId](const QString& mode) {
        return context->platformFFI().bind().sessionIsKeyboardModeSupported(sessionId, mode);
    };
    // The order is the preference, and the first supported mode wins. With a current mode that is
    // unsupported and "map" unsupported too, "translate" is tried next and "legacy" last.
    QStringList candidates{u"map"_qs, u"translate"_qs, u"legacy"_qs};
    if (context->stateGlobal().getInputSource() == u"Input source 2"_qs) {
        // With this source "translate" is no candidate, and the current mode is not consulted: the
        // first supported of the two is set even if another one was in use. If neither is
        // supported, nothing changes.
        candidates = {u"map"_qs, u"legacy"_qs};
    } else {
        const auto current = co_await context->platformFFI().bind().sessionGetKeyboardMode(sessionId);
        if (!context) co_return;
        if (current && supported(*current)) co_return;
    }
    for (const auto& mode : candidates) {
        if (!supported(mode)) continue;
        co_await context->platformFFI().bind().sessionSetKeyboardMode(sessionId, mode);
        co_return;
    }
}

// --- peer information ------------------------------------------------------------------------------

QCoro::Task<> FfiModel::handlePeerInfo(GlobalEvent event, QString peerId, bool cache) {
    // After every wait the model may be gone, or cleared by the session's close: a fresh PeerInfo
    // then belongs to no peer info of this event, so the handler stops instead of writing into it.
    QPointer<FfiModel> self = this;
    const auto generation = _generation;
    // Stops the handler in three cases: the model is destroyed, clear has run since the event came
    // in, or the window's context is gone. It has to be asked after each wait before members are
    // touched.
    const auto stale = [&self, generation] { return !self || self->_generation != generation || !self->_context; };
    if (!_context) co_return;
    auto* parent = parentFFI();
    if (parent) parent->chatModel().setVoiceCallNotStarted();
    const auto kind = parent ? parent->connType() : ConnType::defaultConn;
    detach(queryAuditGuid(_context, _sessionId, peerId, connTypeCode(kind), timings), u"[audit] "_qs);
    auto cached = event;
    // The cache keeps the event without its resolutions, which is why a replay from the cache
    // skips handleResolutions further down.
    cached.erase("resolutions");
    _cachedPeerData.peerInfo = cached;
    co_await _context->platformFFI().bind().mainLoadRecentPeers();
    if (stale()) co_return;
    if (parentFFI() && _prompts) _prompts->dismissAll();

    auto* bind = &_context->platformFFI().bind();
    const int display = eventText(event, "current_display").toInt();
    {
        auto& info = *_peerInfo; // not kept across a wait
        info.version = eventText(event, "version");
        info.isSupportMultiUiSession = bind->isSupportMultiUiSession(info.version);
        info.username = eventText(event, "username");
        info.hostname = eventText(event, "hostname");
        info.platform = eventText(event, "platform");
        info.sasEnabled = eventText(event, "sas_enabled") == u"true"_qs;
        // Only the first peer information sets the primary display; a later event, such as one
        // after a reconnect, may name a different current display without changing it.
        if (info.primaryDisplay == -1) info.primaryDisplay = display;
        // A lone session follows the display the peer reports. When several sessions to the peer
        // are open, each keeps the display it shows, so that one connecting does not move the
        // others.
        if (bind->peerGetSessionsCount(peerId, std::int32_t(kind)) <= 1) info.currentDisplay = display;
        setPeerState<CurrentDisplayState>(peerId, info.currentDisplay);
    }

    if (_peerInfo->platform == u"Android"_qs) {
        _touchMode = true;
    } else {
        // A local setting takes precedence and must be "Y" to turn touch mode on. Only when it is
        // empty does the session's option decide, and there any text that isn't empty counts as
        // on.
        const auto local = bind->mainGetLocalOption(u"touch-mode"_qs);
        if (local.isEmpty()) {
            const auto option = co_await bind->sessionGetOption(_sessionId, u"touch-mode"_qs);
            if (stale()) co_return;
            _touchMode = !option.value_or(QString()).isEmpty();
        } else {
            _touchMode = local == u"Y"_qs;
        }
    }

    const bool showsDisplays = kind == ConnType::defaultConn || kind == ConnType::viewCamera;
    if (kind == ConnType::fileTransfer) {
        if (auto* ffi = parentFFI()) co_await ffi->fileModel().onReady();
        if (stale()) co_return;
    } else if (kind == ConnType::terminal) {
        // The peer info of a reconnect: every terminal of the session starts again.
        if (auto* ffi = parentFFI()) {
            for (auto* terminal : ffi->terminalModels())
                terminal->onReady();
        }
    }
    if (showsDisplays) {
        // A malformed display list ends this event's handling here, as for any decode failure.
        QList<RemoteDisplay> displays;
        // The records are decoded into a local list, so a failure halfway leaves the previous
        // displays in place.
        for (const auto& record : Json::parse(eventText(event, "displays").toStdString()))
            displays << evtToDisplay(record);
        _peerInfo->displays = displays;
        _peerInfo->displaysCount.set(int(displays.size()));
        // Not waited for: frames may arrive meanwhile, and the first of them must find the peer
        // information complete (waiting for it, delays reset, resolutions applied).
        if (_peerInfo->currentDisplay < displays.size())
            detach(updateCurDisplay(_sessionId), u"updateCurDisplay: "_qs);
        schedulePendingMonitorRestore(display, cache);
        // An empty list does not count as a restored connection: the retry delay and a running
        // restart timer stay as they are.
        if (!_peerInfo->displays.isEmpty()) {
            // The connection is back.
            _reconnectDelaySeconds = kReconnectFirstDelaySeconds;
            _offlineRetryStartedAt.reset();
            _restartReconnectTimer.stop();
            waitingForFirstImage.set(true);
            renderSwitchPending = false;
        }
        const auto features = Json::parse(eventText(event, "features").toStdString());
        // Only a JSON true counts as support; the text "true" or a missing entry leaves the
        // feature off.
        _peerInfo->featurePrivacyMode =
            features.is_object() && features.value("privacy_mode", Json()) == Json(true);
        if (!cache) handleResolutions(eventText(event, "resolutions"));
        if (auto* ffi = parentFFI()) ffi->elevationModel().onPeerInfo(*_peerInfo);
    }
    bind = &_context->platformFFI().bind();
    if (kind == ConnType::defaultConn) {
        // This relies on the peer's version stored above; with an empty one the version check in
        // setViewOnly would have nothing to go by.
        setViewOnly(peerId, bind->sessionGetToggleOptionSync(_sessionId, u"view-only"_qs));
        setShowMyCursor(bind->sessionGetToggleOptionSync(_sessionId, u"show-my-cursor"_qs));
    }
    if (showsDisplays && !eventText(event, "platform_additions").isEmpty()) {
        // Unlike a bad display list, additions that fail to decode are logged and the rest of the
        // event is still handled.
        try {
            _peerInfo->platformAdditions = Json::parse(eventText(event, "platform_additions").toStdString());
        } catch (...) {
            qvLog(u"Failed to decode platformAdditions "_qs + currentExceptionLogText());
        }
    }
    // Set only after displays, features and additions are stored, so whoever waits for it finds
    // them filled.
    _peerInfo->isSet.set(true);
    _context->stateGlobal().resetLastResolutionGroupValues(peerId);
    // This may choose a new mode, so it has to finish before the input model updates its own.
    co_await checkDesktopKeyboardMode();
    if (stale() || !parentFFI()) co_return; // the session closed meanwhile: nobody listens any more
    co_await parentFFI()->inputModel().updateKeyboardMode();
    if (stale() || !parentFFI()) co_return;
    emit changed();
    emit _peerInfo->changed();
    // Replayed data skips this step, so taking over a stored session does not spread it over the
    // displays again.
    if (!cache) co_await tryUseAllMyDisplaysForTheRemoteSession(peerId);
}

// Merges the update into the known additions, except that the two virtual-display entries vanish
// when the update lacks them. With {"a": 1, "amyuni_virtual_displays": 2} known, an update of
// {"a": 3} leaves {"a": 3}. An empty text removes just those two entries.
void FfiModel::handlePlatformAdditions(const GlobalEvent& event) {
    if (!event.contains("platform_additions")) return;
    auto& additions = _peerInfo->platformAdditions;
    const auto text = eventText(event, "platform_additions");
    const auto dropVirtualDisplays = [&additions](const Json& from) {
        for (const char* key : {"quorvane_virtual_displays", "amyuni_virtual_displays"})
            if (!from.contains(key)) additions.erase(key);
    };
    try {
        if (text.isEmpty()) {
            dropVirtualDisplays(Json::object());
        } else {
            const auto update = Json::parse(text.toStdString());
            for (const auto& [key, value] : update.items())
                additions[key] = value;
            dropVirtualDisplays(update);
        }
    } catch (...) {
        qvLog(u"Failed to decode platformAdditions "_qs + currentExceptionLogText());
    }
    // The merged additions are stored as text, the form handlePeerInfo parses, so a replay starts
    // with the current values and not those of the first event.
    _cachedPeerData.peerInfo["platform_additions"] = additions.dump();
}

void FfiModel::handleResolutions(const QString& text) {
    try {
        auto json = Json::parse(text.toStdString());
        // Both a bare list and an object with a "resolutions" entry are accepted. An object
        // without that entry throws, which is logged below and keeps the earlier list.
        if (json.is_object()) json = json.at("resolutions");
        QList<Resolution> resolutions;
        for (const auto& entry : json) {
            const auto width = entry.find("width");
            const auto height = entry.find("height");
            if (width == entry.end() || height == entry.end() || !width->is_number_integer() ||
                !height->is_number_integer())
                continue;
            if (width->get<int>() > 0 && height->get<int>() > 0)
                resolutions << Resolution{width->get<int>(), height->get<int>()};
        }
        std::sort(resolutions.begin(), resolutions.end(), [](const Resolution& a, const Resolution& b) {
            // Widest first, and the taller first among equal widths: 1920x1200, 1920x1080,
            // 1280x720.
            return a.width != b.width ? a.width > b.width : a.height > b.height;
        });
        _peerInfo->resolutions = resolutions;
    } catch (...) {
        qvLog(u"Failed to parse resolutions:"_qs + currentExceptionLogText());
    }
}

QCoro::Task<> FfiModel::handleFollowCurrentDisplay(GlobalEvent event, QUuid sessionId, QString peerId) {
    QPointer<FfiModel> self = this;
    // A session that shows all displays (-1) does not follow the peer. For any other, the new
    // display is stored before the core is asked to switch, so the model already names it during
    // the wait. An event without an index only emits changed.
    if (event.contains("display_idx") && _peerInfo->currentDisplay != -1) {
        if (!_context) co_return;
        const int display = eventText(event, "display_idx").toInt();
        _peerInfo->currentDisplay = display;
        setPeerState<CurrentDisplayState>(peerId, display);
        const QList<std::int32_t> shown{display};
        co_await _context->platformFFI().bind().sessionSwitchDisplay(sessionId, shown);
        if (!self) co_return;
    } else if (event.contains("display_idx")) {
        co_return; // all displays are shown
    }
    emit changed();
}

// Replays stored data in the order of a fresh connection: connection type, then peer information,
// then the cursor. The data is held by value because it is read again after each wait.
QCoro::Task<> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId) {
    QPointer<FfiModel> self = this;
    showConnectedWaitingForImage(_sessionId, connectedWaitingForImage());
    co_await updatePrivacyMode(_sessionId, peerId);
    if (!self) co_return;
    setConnectionType(peerId, data.secure, data.direct, data.streamType);
    co_await handlePeerInfo(data.peerInfo, peerId, true);
    if (!self) co_return;
    // An empty id means no cursor was stored. The cursor comes last, when the peer information has
    // been applied.
    if (!data.lastCursorId.empty()) {
        updateLastCursorId(data.lastCursorId);
        if (auto* parent = parentFFI()) parent->cursorModel().handleCursorId(data.lastCursorId);
    }
}

// --- dispatchers -------------------------------------------------------------------------------------

FfiModel::Dispatcher FfiModel::startEventListener(const QUuid& sessionId, const QString& peerId) {
    // shared_from_this requires that a shared_ptr already owns the model; otherwise it throws
    // std::bad_weak_ptr. That also rules out calling this from the constructor.
    return SessionEventDispatcher(shared_from_this(), sessionId, peerId);
}

QCoro::Task<> FfiModel::updateEventListener(QUuid sessionId, QString peerId) {
    if (!_context) co_return;
    // Hands over a new dispatcher bound to the given session and peer, since the ids are fixed
    // when a dispatcher is made.
    co_await _context->platformFFI().setEventCallback(startEventListener(sessionId, peerId));
}
