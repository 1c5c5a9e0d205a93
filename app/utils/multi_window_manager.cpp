/*
 * Decides which window shows a session and keeps track of the session windows. The manager holds
 * an id list for each kind of session window, plus an active and an inactive list. A new session
 * may first be offered to the open windows; if none claims it, it becomes a tab, reuses an
 * inactive window or gets a new one. Windows reach each other through controller method calls,
 * with JSON text for session arguments. Registering or unregistering a window runs the listeners,
 * and onActiveWindowChanged closes everything once no window is active. The free functions name,
 * raise and reload windows and open monitors.
 */
#include "utils/multi_window_manager.h"

#include "utils/text_formats.h"

#include "common/option_helpers.h"
#include "common/window_position.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "window_context.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <array>

namespace {

using Json = nlohmann::ordered_json;

const QString kOpenInTabsOption = u"enable-open-new-connections-in-tabs"_qs;
// placeSession compares its method name with this constant to decide whether it must show a reused
// window itself.
const QString kNewRemoteDesktop = u"new_remote_desktop"_qs;
const QString kNewViewCamera = u"new_view_camera"_qs;
const QString kActiveSession = u"active_session"_qs;
const QString kActiveDisplaySession = u"active_display_session"_qs;
// Used in two directions: a session window sends it to the main window to ask about the others,
// and the manager sends it to each of those for its own coordinates.
const QString kRemoteWindowCoords = u"remote_window_coords"_qs;

// Each new session window starts this much larger than the one before it.
constexpr int kNewWindowWidth = 1280;
constexpr int kNewWindowHeight = 720;
constexpr int kNewWindowGrowth = 20;

// closeAllSubWindows walks this list, so a type left out of it would keep its windows open. For
// Main and Unknown closeWindows returns at once.
constexpr std::array kAllWindowTypes = {
    WindowType::Main,        WindowType::RemoteDesktop, WindowType::FileTransfer, WindowType::ViewCamera,
    WindowType::PortForward, WindowType::Terminal,      WindowType::Unknown};

QString jsonText(const Json& json) {
    return QString::fromStdString(json.dump());
}

// An unset value becomes JSON null, which the receiver can tell from an empty text.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json optionalBool(std::optional<bool> value) {
    return value ? Json(*value) : Json(nullptr);
}

// Only a reply of type bool counts: the text "true", the number 1 or no reply at all is taken as
// no.
bool isTrueReply(const std::optional<QVariant>& reply) {
    return reply && reply->typeId() == QMetaType::Bool && reply->toBool();
}

QString setText(const QList<int>& ids) {
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return u"{"_qs + parts.join(u", "_qs) + u"}"_qs;
}

// 0..count-1 for all displays (-1), else just the one.
QList<std::int32_t> displaysToShow(int display, int displayCount) {
    QList<std::int32_t> displays;
    // With a displayCount of 3, -1 gives 0, 1 and 2; with a count of 0 it gives an empty list. A
    // single display is passed on as it is, whatever the count.
    if (display == -1) {
        for (int i = 0; i < displayCount; ++i)
            displays.append(i);
    } else {
        displays.append(display);
    }
    return displays;
}

} // namespace

// The password and forceRelay keys are written even when unset, as null, while the four optional
// keys after them appear only when they have a value.
Json newSessionArguments(WindowType type, const QString& peerId, const std::optional<QString>& password,
                         std::optional<bool> forceRelay, const std::optional<QString>& switchUuid,
                         std::optional<bool> isRDP, std::optional<bool> isSharedPassword,
                         const std::optional<QString>& connToken) {
    Json arguments{{"type", windowTypeIndex(type)},
                   {"id", peerId.toStdString()},
                   {"password", optionalText(password)},
                   {"forceRelay", optionalBool(forceRelay)}};
    if (switchUuid) arguments["switch_uuid"] = switchUuid->toStdString();
    if (isRDP) arguments["isRDP"] = *isRDP;
    if (isSharedPassword) arguments["isSharedPassword"] = *isSharedPassword;
    if (connToken) arguments["connToken"] = connToken->toStdString();
    return arguments;
}

// Unlike newSessionArguments, this keeps isSharedPassword and connToken present as null when they
// are unset, and it carries neither switch_uuid nor isRDP.
Json newTerminalArguments(const QString& peerId, const std::optional<QString>& password,
                          std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                          const std::optional<QString>& connToken) {
    return Json{{"type", windowTypeIndex(WindowType::Terminal)},
                {"id", peerId.toStdString()},
                {"password", optionalText(password)},
                {"forceRelay", optionalBool(forceRelay)},
                {"isSharedPassword", optionalBool(isSharedPassword)},
                {"connToken", optionalText(connToken)}};
}

// Writes edges, not a width and height: the main window's handler reads the same four keys back
// from "screen_rect".
Json screenRectJson(const QRectF& rect) {
    return Json{{"l", rect.left()}, {"t", rect.top()}, {"r", rect.right()}, {"b", rect.bottom()}};
}

QuorvaneMultiWindowManager::QuorvaneMultiWindowManager(WindowContext* context)
    : QObject(context), _context(context) {}

QuorvaneMultiWindowManager::~QuorvaneMultiWindowManager() = default;

// Null when the engine has no controller; callers test for that before they use it.
MultiWindowController* QuorvaneMultiWindowManager::controller() const {
    return MultiWindowController::of(_context->engine());
}

// Null when the controller, its host or the window is missing, so callers can treat a vanished
// window and an absent host alike.
TopLevelWindow* QuorvaneMultiWindowManager::window(int windowId) const {
    const auto own = controller();
    const auto host = own ? own->host() : nullptr;
    return host ? host->window(windowId) : nullptr;
}

// Points into the manager's own member, so that callers can append to the list or clear it. Main
// and Unknown have no list and give null.
QList<int>* QuorvaneMultiWindowManager::windowList(WindowType type) {
    switch (type) {
    case WindowType::RemoteDesktop:
        return &_remoteDesktopWindows;
    case WindowType::FileTransfer:
        return &_fileTransferWindows;
    case WindowType::ViewCamera:
        return &_viewCameraWindows;
    case WindowType::PortForward:
        return &_portForwardWindows;
    case WindowType::Terminal:
        return &_terminalWindows;
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return nullptr;
}

// The main window has the fixed id 0. The result is a copy, so a caller may walk it across a
// co_await while the member list changes.
QList<int> QuorvaneMultiWindowManager::windowsOfType(WindowType type) const {
    if (type == WindowType::Main) return {0};
    // The cast only gets past windowList being non-const; the list is read here, not changed.
    const auto list = const_cast<QuorvaneMultiWindowManager*>(this)->windowList(type);
    return list ? *list : QList<int>{};
}

QList<int> QuorvaneMultiWindowManager::activeWindows() const {
    return _activeWindows;
}

QList<int> QuorvaneMultiWindowManager::inactiveWindows() const {
    return _inactiveWindows;
}

// Sends the call to one window of the type: the first active one in list order, or the first of
// the list when none is active. With windows 3, 5 and 7, of which 5 and 7 are active, 5 gets it.
// Without a window or a controller the result is empty.
QCoro::Task<MultiWindowCallResult> QuorvaneMultiWindowManager::call(WindowType type, QString methodName,
                                                                    QVariant arguments) {
    const auto windows = windowsOfType(type);
    if (windows.isEmpty()) co_return MultiWindowCallResult{};
    int target = windows.first();
    for (int id : windows) {
        if (_activeWindows.contains(id)) {
            target = id;
            break;
        }
    }
    const auto own = controller();
    if (!own) {
        qvLogWarning(u"multi window: no window host to call \""_qs + methodName + u"\""_qs);
        co_return MultiWindowCallResult{};
    }
    // Awaited apart from the braces: GCC 12 mishandles co_await inside an aggregate initializer.
    auto reply = co_await own->invokeMethod(target, methodName, arguments);
    co_return MultiWindowCallResult{std::move(reply)};
}

QCoro::Task<MultiWindowCallResult>
QuorvaneMultiWindowManager::newRemoteDesktop(QString remoteId, std::optional<QString> password,
                                             std::optional<bool> forceRelay, SessionOptions named) {
    // Among the session kinds that go through newSession, only this one passes a switchUuid.
    co_return co_await newSession(WindowType::RemoteDesktop, kNewRemoteDesktop, remoteId, forceRelay,
                                  named.isSharedPassword, password, std::nullopt, std::nullopt,
                                  named.switchUuid);
}

QCoro::Task<MultiWindowCallResult>
QuorvaneMultiWindowManager::newFileTransfer(QString remoteId, std::optional<QString> password,
                                            std::optional<bool> forceRelay, SessionOptions named) {
    co_return co_await newSession(WindowType::FileTransfer, u"new_file_transfer"_qs, remoteId, forceRelay,
                                  named.isSharedPassword, password, named.connToken);
}

QCoro::Task<MultiWindowCallResult> QuorvaneMultiWindowManager::newViewCamera(QString remoteId,
                                                                             std::optional<QString> password,
                                                                             std::optional<bool> forceRelay,
                                                                             SessionOptions named) {
    co_return co_await newSession(WindowType::ViewCamera, kNewViewCamera, remoteId, forceRelay,
                                  named.isSharedPassword, password, named.connToken);
}

QCoro::Task<MultiWindowCallResult>
QuorvaneMultiWindowManager::newPortForward(QString remoteId, std::optional<QString> password,
                                           std::optional<bool> forceRelay, bool isRDP, SessionOptions named) {
    // Only port forwards carry isRDP; the other kinds leave its key out of the arguments.
    co_return co_await newSession(WindowType::PortForward, u"new_port_forward"_qs, remoteId, forceRelay,
                                  named.isSharedPassword, password, named.connToken, isRDP);
}

QCoro::Task<MultiWindowCallResult> QuorvaneMultiWindowManager::newTerminal(QString remoteId,
                                                                           std::optional<bool> forceRelay,
                                                                           std::optional<QString> password,
                                                                           SessionOptions named) {
    const auto argumentText = jsonText(
        newTerminalArguments(remoteId, password, forceRelay, named.isSharedPassword, named.connToken));
    // The newest terminal window first; a terminal request never becomes a tab of another window.
    auto windows = _terminalWindows;
    // Ids are appended as windows are created, so reversing the copy puts the newest first and
    // leaves the member list in its order.
    std::reverse(windows.begin(), windows.end());
    // The manager can be destroyed while a window is being asked. The guard is then null, and no
    // member may be touched any more.
    QPointer<QuorvaneMultiWindowManager> self = this;
    if (co_await askWindows(windows, kActiveSession, remoteId) || !self) co_return MultiWindowCallResult{};
    newSessionWindow(WindowType::Terminal, remoteId, argumentText, false);
    co_return MultiWindowCallResult{};
}

// Works in two steps: offers the peer id to the open windows of the type, then leaves the choice
// of window to placeSession. A window that answers true ends the request with an empty result.
QCoro::Task<MultiWindowCallResult>
QuorvaneMultiWindowManager::newSession(WindowType type, QString methodName, QString remoteId,
                                       std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                                       std::optional<QString> password, std::optional<QString> connToken,
                                       std::optional<bool> isRDP, std::optional<QString> switchUuid) {
    const auto argumentText = jsonText(newSessionArguments(type, remoteId, password, forceRelay, switchUuid,
                                                           isRDP, isSharedPassword, connToken));
    // Only remote desktop sessions follow the option; the other kinds that come through here
    // always use tab mode.
    const bool openInTabs =
        type != WindowType::RemoteDesktop ||
        option2bool(kOpenInTabsOption, _context->platformFFI().bind().mainGetLocalOption(kOpenInTabsOption));
    // Walked as it was when the request came; windows created meanwhile are not asked.
    const auto windows = windowsOfType(type);
    QPointer<QuorvaneMultiWindowManager> self = this;
    // In tab mode with a single window the question is skipped, because placeSession sends the
    // session to that same window anyway. With several windows, or with tabs off, skipping it
    // could open a second view of a session that a window already has.
    if (windows.size() > 1 || !openInTabs) {
        if (co_await askWindows(windows, kActiveSession, remoteId) || !self)
            co_return MultiWindowCallResult{};
    }
    co_return co_await placeSession(openInTabs, type, methodName, remoteId, argumentText);
}

// Asks one window at a time, in the order given, and stops at the first true reply. It also
// returns false when the manager or its controller is gone, so callers must check their own guard
// before going on.
QCoro::Task<bool> QuorvaneMultiWindowManager::askWindows(QList<int> windowIds, QString methodName,
                                                         QVariant argument) {
    QPointer<QuorvaneMultiWindowManager> self = this;
    for (int id : windowIds) {
        // Looked up again for each window, since the wait for the previous reply may have outlived
        // the manager.
        const auto own = self ? self->controller() : nullptr;
        if (!own) co_return false;
        if (isTrueReply(co_await own->invokeMethod(id, methodName, argument))) co_return true;
    }
    co_return false;
}

// In tab mode the session goes to an existing window of the type, or to a new one if there is
// none. Otherwise it takes the first inactive window of the type and creates one only when none is
// free.
QCoro::Task<MultiWindowCallResult>
QuorvaneMultiWindowManager::placeSession(bool openInTabs, WindowType type, QString methodName,
                                         QString remoteId, QString argumentText,
                                         std::optional<QRectF> screenRect) {
    const auto windows = windowsOfType(type);
    if (openInTabs) {
        // This is the only path here that hands back a window's reply; the others return an empty
        // result.
        if (!windows.isEmpty()) co_return co_await call(type, methodName, argumentText);
        newSessionWindow(type, remoteId, argumentText, false);
        co_return MultiWindowCallResult{};
    }

    // A hidden window stays in the list of its type while its id is also in _inactiveWindows;
    // being in both is what makes it free for reuse.
    const auto reusable = std::find_if(windows.begin(), windows.end(),
                                       [this](int id) { return _inactiveWindows.contains(id); });
    if (reusable == windows.end()) {
        // The flag only turns off the default size and centring; the rectangle itself travels
        // inside argumentText.
        newSessionWindow(type, remoteId, argumentText, screenRect.has_value());
        co_return MultiWindowCallResult{};
    }
    const int windowId = *reusable;
    QPointer<QuorvaneMultiWindowManager> self = this;
    // The saved frame is restored only when the caller gives no rectangle of its own, and before
    // the call that hands the session to the window.
    if (!screenRect && _services.restoreWindowPosition) {
        // The local copy keeps the callable alive through the wait even if the manager and its
        // services are destroyed meanwhile.
        const auto restore = _services.restoreWindowPosition;
        co_await restore(type, windowId, remoteId);
        if (!self) co_return MultiWindowCallResult{};
    }
    if (const auto own = controller()) co_await own->invokeMethod(windowId, methodName, argumentText);
    if (!self) co_return MultiWindowCallResult{};
    // A remote-desktop window frames itself and comes to the front on its call.
    if (methodName != kNewRemoteDesktop) {
        if (const auto reused = window(windowId)) reused->show();
    }
    // The task runs at once up to its first wait, so the window has moved from the inactive to the
    // active list by now. Only the listeners may finish later.
    detach(registerActiveWindow(windowId), u"registerActiveWindow failed: "_qs);
    co_return MultiWindowCallResult{};
}

// Returns the new window's id, or -1 when there is no host or the type has no list; nothing has
// been created then.
int QuorvaneMultiWindowManager::newSessionWindow(WindowType type, const QString& remoteId,
                                                 const QString& argumentText, bool withScreenRect) {
    const auto own = controller();
    const auto host = own ? own->host() : nullptr;
    const auto list = windowList(type);
    if (!host || !list) {
        qvLogWarning(u"multi window: cannot create a window of kind "_qs + windowTypeName(type));
        return -1;
    }
    // The new window gets its session with its creation, so no method call has to follow as it
    // does for a reused window.
    const int windowId = host->createWindow(argumentText);
    if (const auto created = host->window(windowId)) {
        created->setBackgroundColor(Qt::black);
        if (!withScreenRect) {
            // The growth follows the window id: window 1 starts at 1300x740 and window 3 at
            // 1340x780.
            const int growth = kNewWindowGrowth * windowId;
            created->setFrame(QRect(0, 0, kNewWindowWidth + growth, kNewWindowHeight + growth));
            created->center();
            // A small or highly scaled screen gets a smaller window, never one past its edges.
            fitWindowToScreen(*created);
        }
        created->setTitle(getWindowNameWithId(_context, remoteId, type));
    }
    detach(registerActiveWindow(windowId), u"registerActiveWindow failed: "_qs);
    // Without this entry later tabs, reuse and closing would not find the window, as they all go
    // by the list of its type.
    list->append(windowId);
    return windowId;
}

// Only remote desktop and camera tabs can move; other types return without a word. The arguments
// name the window the tab comes from and the session id, and carry no password.
QCoro::Task<> QuorvaneMultiWindowManager::moveTabToNewWindow(int windowId, QString peerId, QString sessionId,
                                                             WindowType type) {
    if (type != WindowType::RemoteDesktop && type != WindowType::ViewCamera) co_return;
    const Json arguments{{"type", windowTypeIndex(type)},
                         {"id", peerId.toStdString()},
                         {"tab_window_id", windowId},
                         {"session_id", sessionId.toStdString()}};
    const auto method = type == WindowType::RemoteDesktop ? kNewRemoteDesktop : kNewViewCamera;
    // Passing false asks for a window outside tab mode whatever the user's option says; an
    // inactive window is still taken before a new one is created.
    co_await placeSession(false, type, method, peerId, jsonText(arguments));
}

QCoro::Task<> QuorvaneMultiWindowManager::openMonitorSession(int windowId, QString peerId, int display,
                                                             int displayCount,
                                                             std::optional<QRectF> screenRect,
                                                             int windowTypeIndex) {
    // The parameter hides the function of the same name, hence the leading colons. Any index other
    // than that of ViewCamera is treated as remote desktop.
    const auto type = windowTypeIndex == ::windowTypeIndex(WindowType::ViewCamera)
                          ? WindowType::ViewCamera
                          : WindowType::RemoteDesktop;
    const auto windows = windowsOfType(type);
    QPointer<QuorvaneMultiWindowManager> self = this;
    // With several windows, one of them may already show this display of the peer, so they are
    // asked first. With one window or none the request goes straight to placeSession.
    if (windows.size() > 1) {
        const Json question{{"id", peerId.toStdString()}, {"display", display}};
        if (co_await askWindows(windows, kActiveDisplaySession, jsonText(question)) || !self) co_return;
    }
    // "display" keeps -1 as the mark for all displays, while "displays" spells out the indexes.
    Json arguments{{"type", ::windowTypeIndex(type)},
                   {"id", peerId.toStdString()},
                   {"tab_window_id", windowId},
                   {"display", display},
                   {"displays", displaysToShow(display, displayCount)}};
    if (screenRect) arguments["screen_rect"] = screenRectJson(*screenRect);
    const auto method = type == WindowType::ViewCamera ? kNewViewCamera : kNewRemoteDesktop;
    co_await placeSession(false, type, method, peerId, jsonText(arguments), screenRect);
}

// Moves the id from the inactive to the active list, so that it is never in both. Registering an
// active window again leaves the lists as they are but still runs the listeners.
QCoro::Task<> QuorvaneMultiWindowManager::registerActiveWindow(int windowId) {
    if (!_activeWindows.contains(windowId)) _activeWindows.append(windowId);
    _inactiveWindows.removeAll(windowId);
    co_await notifyActiveWindow();
}

// Taking out the last active id leaves the list empty, the state in which onActiveWindowChanged
// ends the program.
QCoro::Task<> QuorvaneMultiWindowManager::unregisterActiveWindow(int windowId) {
    _activeWindows.removeAll(windowId);
    // The main window never becomes inactive: it is never reused for a session.
    if (windowId != 0 && !_inactiveWindows.contains(windowId)) _inactiveWindows.append(windowId);
    co_await notifyActiveWindow();
}

void QuorvaneMultiWindowManager::registerActiveWindowListener(ActiveWindowListener listener) {
    _activeWindowListeners.push_back(std::move(listener));
}

QCoro::Task<> QuorvaneMultiWindowManager::notifyActiveWindow() {
    // A copy: a listener may register another one, or end the window, while it runs.
    const auto listeners = _activeWindowListeners;
    // The listeners run one after another in the order they were registered. An exception from one
    // skips the rest and reaches the caller.
    for (const auto& listener : listeners)
        co_await listener();
}

QCoro::Task<> QuorvaneMultiWindowManager::onActiveWindowChanged() {
    qvLog(u"[MultiWindowHandler] active window changed: "_qs + setText(_activeWindows));
    // One active window of any kind, the main window included, keeps the program running.
    if (!_activeWindows.isEmpty()) co_return;
    QPointer<QuorvaneMultiWindowManager> self = this;
    // A failure here is logged and goes no further, so the main window still gets closed.
    try {
        co_await closeAllSubWindows();
    } catch (...) {
        qvLogError(u"Failed to close all sub windows: "_qs + currentExceptionLogText());
    }
    qvLog(u"Start closing Quorvane..."_qs);
    // The sub windows' closing may have taken the manager with it, and everything below needs its
    // members.
    if (!self) co_return;
    auto engine = _context->engine();
    TopLevelWindow* mainWindow = MainWindowManager::of(engine);
    if (!mainWindow) mainWindow = window(0);
    if (!mainWindow) co_return;
    // The guard against closing has to be lifted first, or it could hold back the close() that
    // follows.
    mainWindow->setPreventClose(false);
    mainWindow->close();
}

// Each type closes in a task of its own, so a window that refuses to close stops only the rest of
// its own type.
QCoro::Task<> QuorvaneMultiWindowManager::closeAllSubWindows() {
    // All kinds at once (tasks start at once), then wait for each.
    std::vector<QCoro::Task<>> closing;
    for (auto type : kAllWindowTypes)
        closing.push_back(closeWindows(type));
    for (auto& task : closing)
        co_await std::move(task);
}

// Handles the windows one by one: save the frame, lift the close guard, close. A window that
// refuses ends the run at once and leaves the type's list uncleared.
QCoro::Task<> QuorvaneMultiWindowManager::closeWindows(WindowType type) {
    if (type == WindowType::Main) co_return;
    const auto windows = windowsOfType(type);
    if (windows.isEmpty()) co_return;
    QPointer<QuorvaneMultiWindowManager> self = this;
    const QString typeName = u"WindowType."_qs + windowTypeName(type);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const int windowId = windows.at(i);
        // Terminal windows share one saved frame: that of the last one.
        const bool save = type != WindowType::Terminal || i == windows.size() - 1;
        if (save && _services.saveWindowPosition) {
            qvLog(u"closing multi window, type: "_qs + typeName + u" id: "_qs + QString::number(windowId));
            const auto saveFrame = _services.saveWindowPosition;
            // A frame that cannot be saved must not keep the window open, so the error is only
            // logged.
            try {
                co_await saveFrame(type, windowId);
            } catch (...) {
                qvLog(u"Failed to save window position of "_qs + QString::number(windowId) + u", "_qs +
                      currentExceptionLogText());
            }
            if (!self) co_return;
        }
        // A window that is already gone counts as closed.
        if (const auto sessionWindow = window(windowId)) {
            sessionWindow->setPreventClose(false);
            if (!sessionWindow->close()) {
                qvLogError(u"Failed to close window "_qs + QString::number(windowId) + u" of "_qs + typeName);
                co_return;
            }
        }
        // Taken out directly instead of through unregisterActiveWindow, so no listener runs in the
        // middle of closing and the id does not become a candidate for reuse.
        _activeWindows.removeAll(windowId);
    }
    // Reached only when each window of the type has closed or was already gone.
    clearWindowType(type);
}

void QuorvaneMultiWindowManager::clearWindowType(WindowType type) {
    if (const auto list = windowList(type)) list->clear();
}

// Collects the replies of the active remote desktop windows other than windowId. They are kept as
// the raw texts received, without parsing.
QCoro::Task<QStringList> QuorvaneMultiWindowManager::getOtherRemoteWindowCoords(int windowId) {
    QStringList coords;
    const auto windows = _remoteDesktopWindows;
    QPointer<QuorvaneMultiWindowManager> self = this;
    for (int id : windows) {
        // When the manager goes away midway, the replies gathered so far are still returned.
        if (!self) break;
        if (id == windowId || !_activeWindows.contains(id)) continue;
        const auto own = controller();
        if (!own) break;
        const auto reply = co_await own->invokeMethod(id, kRemoteWindowCoords, u""_qs);
        if (reply && !reply->isNull() && !reply->toString().isEmpty()) coords.append(reply->toString());
    }
    co_return coords;
}

// Asks by way of the main window, whose handler runs getOtherRemoteWindowCoords. The id sent along
// tells it which window to leave out.
QCoro::Task<std::vector<Json>> QuorvaneMultiWindowManager::getOtherRemoteWindowCoordsFromMain() {
    const int windowId = _context->stateGlobal().windowId;
    const auto result = co_await call(WindowType::Main, kRemoteWindowCoords, QString::number(windowId));
    std::vector<Json> coords;
    if (!result.reply || result.reply->isNull()) co_return coords;
    try {
        // Two decoding steps are needed: the reply is an array of strings, and each string is a
        // JSON text of its own.
        for (const auto& entry : Json::parse(result.reply->toString().toStdString())) {
            auto decoded = Json::parse(entry.get<std::string>());
            // An entry that parses to something other than an object, such as null, is dropped
            // without a warning.
            if (decoded.is_object()) coords.push_back(std::move(decoded));
        }
    } catch (const std::exception&) {
        // One unreadable entry ends the loop, but those decoded before it are still returned.
        qvLogWarning(u"Failed to decode remote window coords: "_qs + currentExceptionLogText());
    }
    co_return coords;
}

// With an id, raises that window if the host knows it and has the main window register it as
// active. Without one, raises the main window and registers id 0.
QCoro::Task<> windowOnTop(WindowContext* context, std::optional<int> windowId) {
    qvLog(u"Bring window '"_qs + (windowId ? QString::number(*windowId) : u"null"_qs) + u"' on top"_qs);
    if (!context) co_return;
    auto& manager = context->multiWindowManager();
    const auto controller = MultiWindowController::of(context->engine());
    if (windowId) {
        if (const auto host = controller ? controller->host() : nullptr) {
            if (const auto window = host->window(*windowId)) {
                window->show();
                window->focus();
            }
        }
        const QVariantMap arguments{{u"id"_qs, *windowId}};
        // The manager and the map are passed as parameters because a coroutine keeps its
        // parameters in its own frame. Captures would belong to the temporary lambda, which is
        // gone before a suspended call resumes.
        detach(
            [](QuorvaneMultiWindowManager* target, QVariantMap arguments) -> QCoro::Task<> {
                co_await target->call(WindowType::Main, u"show"_qs, arguments);
            }(&manager, arguments),
            u"windowOnTop: "_qs);
        co_return;
    }
    TopLevelWindow* mainWindow = MainWindowManager::of(context->engine());
    // Only a controller with id 0 stands for the main window; without this test a session window
    // could be raised in its place.
    if (!mainWindow && controller && controller->windowId() == 0) mainWindow = controller->window();
    if (mainWindow) {
        if (context->stateGlobal().isMinimized) mainWindow->restore();
        mainWindow->show();
        mainWindow->focus();
    }
    // Puts id 0 back among the active windows, so that hiding the last session window does not end
    // the program.
    co_await manager.registerActiveWindow(0);
}

void reloadCurrentWindow(WindowContext* context) {
    if (!context || !context->globalKey()) {
        qvLog(u"Failed to reload current window: the window has no element context"_qs);
        return;
    }
    const auto& rebuild = context->multiWindowManager().services().rebuildWindow;
    if (!rebuild) {
        qvLog(u"RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"_qs);
        return;
    }
    rebuild();
}

QCoro::Task<> reloadAllWindows(WindowContext* context) {
    reloadCurrentWindow(context);
    // The null test can come after the first call because reloadCurrentWindow copes with a null
    // context itself.
    if (!context) co_return;
    const auto controller = MultiWindowController::of(context->engine());
    const auto host = controller ? controller->host() : nullptr;
    if (!host) co_return;
    // Each call is detached, so a window that is slow to answer does not delay the others.
    for (int id : host->subWindowIds()) {
        detach(
            [](MultiWindowController* from, int target) -> QCoro::Task<> {
                co_await from->invokeMethod(target, u"rebuild"_qs, QVariant());
            }(controller, id),
            u"rebuild failed: "_qs);
    }
}

// overrideType takes precedence over the context's own type. With neither set, and for main,
// terminal and unknown windows, the result is the bare application name.
QString getWindowName(WindowContext* context, std::optional<WindowType> overrideType) {
    const auto type = overrideType ? overrideType : context->currentWindowType;
    const auto name = context->platformFFI().bind().mainGetAppNameSync();
    if (!type) return name;
    switch (*type) {
    case WindowType::RemoteDesktop:
        return u"Remote Desktop - "_qs + name;
    case WindowType::FileTransfer:
        return u"File Transfer - "_qs + name;
    case WindowType::ViewCamera:
        return u"View Camera - "_qs + name;
    case WindowType::PortForward:
        return u"Port Forward - "_qs + name;
    case WindowType::Main:
    case WindowType::Terminal:
    case WindowType::Unknown:
        break;
    }
    return name;
}

QString getWindowNameWithId(WindowContext* context, const QString& id,
                            std::optional<WindowType> overrideType) {
    const auto alias = context->platformFFI().bind().mainGetPeerOptionSync(id, u"alias"_qs);
    // The alias and host name are the peer's text: an override in them must not turn the title.
    return displayPeerText(getDesktopTabLabel(context, id, alias), false, false) + u" - "_qs +
           getWindowName(context, overrideType);
}

// Starts from the alias, or from the peer id when the alias is empty, and adds the host name from
// the stored peer record. A record that cannot be parsed costs only the host name.
QString getDesktopTabLabel(WindowContext* context, const QString& peerId, const QString& alias) {
    QString label = alias.isEmpty() ? peerId : alias;
    try {
        const auto peer = Json::parse(context->platformFFI().bind().mainGetPeerSync(peerId).toStdString());
        // find() gives end() on anything that is not an object, so a record of another JSON type
        // simply leaves the label without a host name.
        const auto info = peer.find("info");
        if (info != peer.end() && info->is_object()) {
            const auto hostname = info->find("hostname");
            if (hostname != info->end() && hostname->is_string()) {
                const auto name = QString::fromStdString(hostname->get<std::string>());
                // The label "office" with host "pc1" becomes "office@pc1", while "My-PC1" already
                // contains the name, case ignored, and stays as it is.
                if (!name.isEmpty() && !label.toLower().contains(name.toLower())) label += u"@"_qs + name;
            }
        }
    } catch (...) {
        qvLog(u"Failed to get hostname:"_qs + currentExceptionLogText());
    }
    return label;
}

// Leaves the choice of window to the main window: its handler decodes this text and calls
// openMonitorSession on its own manager.
void openMonitorInNewTabOrWindow(WindowContext* context, int display, const QString& peerId, int displayCount,
                                 std::optional<QRectF> screenRect) {
    // The handler reads these five keys with at(), so leaving one out would make the call throw
    // there. Only the rectangle is optional.
    Json arguments{{"window_id", context->stateGlobal().windowId},
                   {"peer_id", peerId.toStdString()},
                   {"display", display},
                   {"display_count", displayCount},
                   {"window_type", context->currentWindowType ? windowTypeIndex(*context->currentWindowType)
                                                              : windowTypeIndex(WindowType::RemoteDesktop)}};
    if (screenRect) arguments["screen_rect"] = screenRectJson(*screenRect);
    detach(
        [](QuorvaneMultiWindowManager* manager, QString text) -> QCoro::Task<> {
            co_await manager->call(WindowType::Main, u"open_monitor_session"_qs, text);
        }(&context->multiWindowManager(), jsonText(arguments)),
        u"open_monitor_session failed: "_qs);
}

// Switches the display within the current tab. Steps whose function is empty are skipped, and the
// selection is recorded before anything changes.
void openMonitorInTheSameTab(WindowContext* context, int display, QUuid sessionId, const QString& peerId,
                             int currentDisplay, int displayCount, const SessionDisplaySteps& steps,
                             bool recordSelection, bool updateCursorPos) {
    if (recordSelection && steps.recordSelection) steps.recordSelection(display);
    const auto displays = displaysToShow(display, displayCount);
    // Leaving the all-displays view: its combined image must not show through the single display.
    if (currentDisplay == -1 && display != -1 && steps.clearImage) steps.clearImage();
    // Detached, so the step below runs without waiting for the core to finish the switch.
    detach(context->platformFFI().bind().sessionSwitchDisplay(sessionId, displays),
           u"session_switch_display: "_qs);
    if (steps.switchToNewDisplay) steps.switchToNewDisplay(display, sessionId, peerId, updateCursorPos);
}

// Refreshes the displays one after another; a currentDisplay of -1 covers all of them.
QCoro::Task<> sessionRefreshVideo(WindowContext* context, QUuid sessionId, int currentDisplay,
                                  int displayCount) {
    // The context may be destroyed during a wait; the remaining refreshes are then dropped.
    QPointer<WindowContext> alive = context;
    const auto displays = displaysToShow(currentDisplay, displayCount);
    for (const auto display : displays) {
        if (!alive) co_return;
        // displaysToShow has already replaced -1 with real indexes, so that mark never reaches the
        // unsigned cast.
        co_await alive->platformFFI().bind().sessionRefresh(sessionId, static_cast<std::uint64_t>(display));
    }
}
