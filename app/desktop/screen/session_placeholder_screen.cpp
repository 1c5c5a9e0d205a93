/*
 * Runs the root widget of a session window: it keeps one tab per peer in a tab controller, builds
 * the page of a new peer, and answers calls from other windows by method name. The constructor
 * fills the tab options, creates the tab host, sets the removal callbacks, adds the first tab and
 * only then installs the call handler. Incoming calls reach handleCall, which adds, selects, lists
 * or hands over tabs through that same controller. Longer work, such as close questions and window
 * framing, runs in coroutines that hold guarded pointers, because the context, the screen or a tab
 * can go while they wait.
 */
#include "desktop/screen/session_placeholder_screen.h"

#include "desktop/pages/remote_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/desktop_tab_connection.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "detach.h"
#include "engine.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include "common/screen_placement.h"
#include "common/screen_rect.h"
#include "common/shared_state.h"
#include "common/widgets/connection_note_dialog.h"
#include "common/widgets/images.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_prompt_dialogs.h"
#include "common/widgets/toast.h"
#include "common/window_controls.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/remote_window_coords.h"
#include "top_level_window.h"
#include "window_ui.h"

#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {
using Json = nlohmann::ordered_json;

// The call that moves a tab to a new window is sent to this ID.
constexpr int kMainWindowId = 0;
// The tab menu's rows.
constexpr int kTabMenuRowHeight = 32;
constexpr int kTabMenuDividerHeight = 9;

// A missing key and a value that is not a string both give an empty QString, so callers need only
// test isEmpty().
QString textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Main and Unknown have no tab kind of their own and end up as remoteScreen, together with
// RemoteDesktop. The switch has no default, so a compiler that warns about unhandled enumerators
// can point out a newly added window type.
DesktopTabType tabTypeOf(WindowType type) {
    switch (type) {
    case WindowType::FileTransfer:
        return DesktopTabType::fileTransfer;
    case WindowType::ViewCamera:
        return DesktopTabType::viewCamera;
    case WindowType::PortForward:
        return DesktopTabType::portForward;
    case WindowType::Terminal:
        return DesktopTabType::terminal;
    case WindowType::RemoteDesktop:
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return DesktopTabType::remoteScreen;
}

// Remote-desktop and camera tabs keep their peer's connection type while they are open.
bool keepsConnectionType(WindowType type) {
    // The same test guards the init in addOrSelect and the remove in releasePeer, which keeps the
    // two paired; change it for both or for neither.
    return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
}

// The session windows label a tab with the peer's alias or ID, and its host name.
QString tabLabel(const QPointer<WindowContext>& context, const QString& peerId) {
    if (!context) return peerId;
    // This runs inside the labelGetter callback, so a failing core call is logged and the bare ID
    // shown instead of letting the exception escape into the caller.
    try {
        const auto alias = context->platformFFI().bind().mainGetPeerOptionSync(peerId, u"alias"_qs);
        return getDesktopTabLabel(context, peerId, alias);
    } catch (...) {
        qvLog(u"Failed to read the label of "_qs + logText(peerId) + u": "_qs + currentExceptionLogText());
        return peerId;
    }
}
} // namespace

SessionPlaceholderPage::SessionPlaceholderPage(const QString& peerId, std::optional<int> display)
    : _display(display) {
    setObjectName(u"sessionPage_"_qs + peerId);
    // QLabel detects rich text by default; plain text shows an ID with markup characters in it
    // exactly as it is.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // A long ID is cut, never widening the window past its screen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(peerId);
}

namespace {
// The window's close: a window of one session asks for the end-of-connection note as the tab's
// close does; several tabs ask whether to close them all.
QCoro::Task<std::optional<bool>> closeSessionWindow(QPointer<WindowContext> guard, QPointer<DesktopTabController> tabs,
                                                    SessionPlaceholderScreen::CloseCheck closeCheck) {
    // True lets the window close and false keeps it open. Without a context there is nobody left
    // to ask, so the close goes ahead.
    if (!guard) co_return true;
    // The caller's own check comes first and gets the pages of all tabs in one list. A refusal
    // ends the close before a note or a confirmation can appear.
    if (closeCheck && tabs) {
        // Guarded pointers, because a page may be deleted while the check waits for its answer.
        QList<QPointer<QWidget>> pages;
        for (const auto& tab : tabs->state().tabs)
            pages << tab.page;
        const bool close = co_await closeCheck(pages);
        if (!guard) co_return true;
        if (!close) co_return false;
    }
    // Set only when the window has exactly one tab and its page is a RemotePage. With two tabs,
    // none, or a page of another kind it is null, and control goes straight to confirmCloseTabs.
    auto* session = tabs && tabs->length() == 1 ? qobject_cast<RemotePage*>(tabs->widget(tabs->state().tabs[0].key))
                                                : nullptr;
    if (session && session->hasSession() && guard->ui() && guard->platformFFI().hasBind()) {
        QPointer<FFI> ffi = &session->ffi();
        // The answer has the opposite sense of closeCheck: true here keeps the window, while true
        // from closeCheck lets it go.
        const bool keep = co_await showConnEndAuditDialogCloseCanceled(ffi, guard->ui()->dialogManager(), std::nullopt,
                                                                       ffi->ffiModel().timings.auditNoteTimeout);
        if (!guard) co_return true;
        if (keep) co_return false;
    }
    // A single session gets here too once its note dialog is done, so confirmCloseTabs has the
    // last word on each path that was not refused and still has its context.
    co_return co_await confirmCloseTabs(guard, tabs);
}
// The parameters are taken by value: this coroutine is detached by a tab's onClose, and references
// could dangle once it is suspended. Only the peer ID and the guarded controller are used after
// the answer, so a page that has gone meanwhile does no harm.
QCoro::Task<> closeTabAfterCheck(SessionPlaceholderScreen::CloseCheck check, QPointer<DesktopTabController> tabs,
                                 QPointer<QWidget> page, QString peerId) {
    QList<QPointer<QWidget>> pages;
    pages.append(page);
    const bool close = co_await check(std::move(pages));
    if (close && tabs) tabs->closeBy(peerId);
}
} // namespace

// The page factory and the close check are both optional. Without a factory the tabs hold
// placeholders and no selection callback is set; without a check, closing goes directly to the
// note and confirmation steps.
SessionPlaceholderScreen::SessionPlaceholderScreen(WindowContext* context, WindowType type, Json params,
                                                   QWidget* parent, PageFactory pageFactory, CloseCheck closeCheck)
    : QWidget(parent), _context(context), _type(type), _pageFactory(std::move(pageFactory)),
      _closeCheck(std::move(closeCheck)) {
    auto& controller = registerDesktopTabController(context, tabTypeOf(type));
    _controller = &controller;
    // Tells the controller which display a page shows. A session page answers only when its camera
    // flag equals the one asked for, so a camera query gets nullopt from a remote-desktop page. A
    // placeholder has no such flag and gives its display in both cases.
    controller.displayOfPage = [](QWidget* page, bool isCamera) -> std::optional<int> {
        if (const auto session = qobject_cast<RemotePage*>(page)) {
            return session->isViewCamera() == isCamera ? session->display() : std::nullopt;
        }
        const auto placeholder = qobject_cast<SessionPlaceholderPage*>(page);
        return placeholder ? placeholder->display() : std::nullopt;
    };
    if (_pageFactory) {
        // The callback is stored in the controller, so it holds a guarded pointer and does nothing
        // once the screen is gone.
        QPointer<SessionPlaceholderScreen> self = this;
        controller.onSelected = [self](const QString& peerId) {
            if (self) self->onSelected(peerId);
        };
    }
    DesktopTabOptions options;
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    const QPointer<WindowContext> guard = context;
    options.labelGetter = [guard](const QString& peerId) { return tabLabel(guard, peerId); };
    // The terminal window brings its own add button.
    if (type == WindowType::RemoteDesktop) {
        auto tail = new QWidget;
        auto row = new QHBoxLayout(tail);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // Evaluated at each call, so it follows the tab that is selected at that time. An empty
        // string stands for no screen, no controller or a selected page that is not a RemotePage.
        const auto selectedSession = [self = QPointer<SessionPlaceholderScreen>(this)] {
            if (!self || !self->_controller) return QString();
            const auto page = qobject_cast<RemotePage*>(self->_controller->widget(self->selectedPeer()));
            return page ? page->peerId() : QString();
        };
        row->addWidget(new RelativeMouseModeHint(controller, context->stateGlobal().relativeMouseModes,
                                                 selectedSession, [guard](const QString& text) {
                                                     return guard ? guard->ui()->tr(text) : text;
                                                 }, tail));
        row->addWidget(makeAddButton(context));
        options.tail = tail;
    } else if (type != WindowType::Terminal) {
        options.tail = makeAddButton(context);
    }
    if (keepsConnectionType(type)) {
        // Known once the session reports it: how the tab is connected, and its unread chat.
        options.tabLead = [guard](const QString& peerId) -> QWidget* {
            // Looked up by the peer's tag. While no entry is registered the result is null and the
            // tab gets no lead icon.
            auto* type = guard ? guard->registry().findOrNull<ConnectionType>(ConnectionTypeState::tag(peerId)) : nullptr;
            if (!type) return nullptr;
            return new ConnectionTypeIcon(
                *type, guard->registry().findOrNull<FingerprintState::Value>(FingerprintState::tag(peerId)),
                [guard](const QString& text) { return guard ? guard->ui()->tr(text) : text; });
        };
        options.tabTail = [guard](const QString& peerId) -> QWidget* {
            auto* type = guard ? guard->registry().findOrNull<ConnectionType>(ConnectionTypeState::tag(peerId)) : nullptr;
            auto* unread =
                guard ? guard->registry().findOrNull<UnreadChatCountState::Value>(UnreadChatCountState::tag(peerId))
                      : nullptr;
            // Both entries are dereferenced here, so the badge exists only when both were found.
            return type && unread ? new ConnectionTabBadge(*type, *unread) : nullptr;
        };
    }
    const QPointer<DesktopTabController> tabs = &controller;
    // A port-forward window closes without a question: its tabs are cleared first and the answer
    // is true.
    if (type == WindowType::PortForward) {
        options.onWindowCloseButton = [tabs]() -> QCoro::Task<std::optional<bool>> {
            if (tabs) tabs->clear();
            co_return true;
        };
    } else {
        // The check is copied into the callback, since _closeCheck is needed again in addOrSelect
        // for the tabs' own close buttons.
        options.onWindowCloseButton = [guard, tabs, check = _closeCheck]() { return closeSessionWindow(guard, tabs, check); };
    }
    if (answersDisplays()) {
        options.onTabMenu = [self = QPointer<SessionPlaceholderScreen>(this)](const QString& key, QPoint at) {
            if (self) self->showTabMenu(key, at);
        };
    }
    // The options are moved into the host, so they have to be complete by this line. The host must
    // also exist before the first addOrSelect, which passes its page view to the page factory.
    _host = new DesktopTab(context, &controller, std::move(options), this);
    // Closing the last tab closes the window (which hides it and tells the main window).
    // What a tab's peer holds in the window goes with its tab, closed alone or with the window (which
    // is kept hidden for the next session: kept, it would grow by every peer ever shown).
    const auto releasePeer = [guard, type](const QString& peerId) {
        // The connection type is removed only for the window types that create one in addOrSelect,
        // while the relative mouse entry is dropped for every type. The guard is tested because
        // the callbacks using this lambda may run after the context has gone.
        if (guard && keepsConnectionType(type)) ConnectionTypeState::remove(guard->registry(), peerId);
        if (guard) guard->stateGlobal().relativeMouseModes.remove(peerId);
    };
    // The peer's state is released first, whether or not other tabs remain. The length is tested
    // afterwards, so the window is asked to close only when the removed tab was the last one.
    controller.onRemoved = [tabs, host = QPointer<DesktopTab>(_host), releasePeer](int, const QString& peerId) {
        releasePeer(peerId);
        if (tabs && host && tabs->length() == 0) host->requestWindowClose();
    };
    // Releases the peers but requests no window close, unlike onRemoved. In this class clear() is
    // called where the window is already going: by the port-forward close button and by onDestroy.
    controller.onCleared = [releasePeer](const QStringList& peerIds) {
        for (const auto& peerId : peerIds) releasePeer(peerId);
    };
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_host);

    // Only a JSON integer is accepted. With the key missing, or with a string such as "3",
    // _windowId keeps its initial -1.
    if (const auto id = params.find("windowId"); id != params.end() && id->is_number_integer())
        _windowId = id->get<int>();
    // A missing or empty ID leaves the window without tabs until a call brings a peer.
    if (!textOf(params, "id").isEmpty()) addOrSelect(params);
    // A window opened for a chosen screen goes there in full screen (a saved frame is not restored).
    if (answersDisplays()) {
        if (const auto screenRect = parseParamScreenRect(params)) {
            // Postponed to the event loop, so that construction of this widget has finished before
            // the window is moved. With `this` as the timer's context object, the timer does not
            // fire if the screen is destroyed first.
            QTimer::singleShot(0, this, [guard, screenRect] {
                if (guard) detach(tryMoveToScreenAndSetFullscreen(guard, screenRect), u"tryMoveToScreenAndSetFullscreen: "_qs);
            });
        }
    }

    // Installed last, because from here on a call can reach handleCall, which relies on the
    // controller, the host and the window ID being set.
    if (const auto multiWindow = MultiWindowController::of(context->engine())) {
        QPointer<SessionPlaceholderScreen> self = this;
        multiWindow->setMethodHandler(
            [self](QString method, QVariant arguments, int from) -> QCoro::Task<QVariant> {
                // A call that comes after the screen has gone gets an empty reply. The fallback is
                // a coroutine run on the spot, as both branches have to yield a Task.
                return self ? self->handleCall(std::move(method), std::move(arguments), from)
                            : []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
            });
    }
}

SessionPlaceholderScreen::~SessionPlaceholderScreen() {
    // If the context was destroyed before the widgets, there is no engine left through which to
    // find the handler.
    if (!_context) return;
    if (const auto multiWindow = MultiWindowController::of(_context->engine()))
        multiWindow->setMethodHandler({});
}

// The IDs are in tab order, so a position in this list is also a tab index; handleCall passes it
// to jumpTo.
QStringList SessionPlaceholderScreen::peers() const {
    QStringList ids;
    if (_controller)
        for (const auto& tab : _controller->state().tabs)
            ids.append(tab.key);
    return ids;
}

QString SessionPlaceholderScreen::selectedPeer() const {
    if (!_controller) return {};
    const auto& state = _controller->state();
    // The index is checked at both ends. With tabs "a" and "b", selected 1 gives "b", while -1 or
    // 2 gives an empty string.
    return state.selected >= 0 && state.selected < state.tabs.size() ? state.tabs[state.selected].key
                                                                     : QString();
}

// An empty name means that windows of this type take no new session through handleCall, which
// tests for it before comparing, so that an empty method name cannot match.
QString SessionPlaceholderScreen::newSessionCall() const {
    switch (_type) {
    case WindowType::RemoteDesktop:
        return u"new_remote_desktop"_qs;
    case WindowType::FileTransfer:
        return u"new_file_transfer"_qs;
    case WindowType::ViewCamera:
        return u"new_view_camera"_qs;
    case WindowType::PortForward:
        return u"new_port_forward"_qs;
    case WindowType::Main:
    case WindowType::Terminal:
    case WindowType::Unknown:
        break;
    }
    return {};
}

// Handles three cases: a placeholder takes the new display and is selected, another existing page
// is selected as it is, and an unknown peer gets a new tab. A peer that already has a tab
// therefore never gets a second one here, and the page factory does not run for it.
void SessionPlaceholderScreen::addOrSelect(const Json& arguments) {
    if (!_controller) return;
    const auto peerId = textOf(arguments, "id");
    std::optional<int> display;
    if (const auto it = arguments.find("display"); it != arguments.end() && it->is_number_integer())
        display = it->get<int>();
    if (const auto page = qobject_cast<SessionPlaceholderPage*>(_controller->widget(peerId))) {
        // A request without an integer display leaves the one the placeholder already has.
        if (display) page->setDisplay(display);
        _controller->jumpToByKey(peerId);
        return;
    }
    if (_controller->widget(peerId)) {
        // A port-forward tab keeps its variant and its place; the window was brought to the front.
        if (_type == WindowType::PortForward) {
            qvLog(u"port forward "_qs + logText(peerId) + u" exists"_qs);
            return;
        }
        _controller->jumpToByKey(peerId);
        return;
    }
    // The session reports its connection type into this state; the tab and the quality dialog read it.
    if (keepsConnectionType(_type)) ConnectionTypeState::init(_context->registry(), peerId);
    TabInfo tab;
    tab.key = peerId;
    tab.label = peerId;
    if (_type == WindowType::PortForward) {
        tab.selectedIcon = assetIcon(u":/assets/icons/forward_filled.svg"_qs);
        tab.unselectedIcon = assetIcon(u":/assets/icons/forward_outlined.svg"_qs);
    } else if (_type == WindowType::FileTransfer) {
        tab.selectedIcon = assetIcon(u":/assets/icons/file_copy_filled.svg"_qs);
        tab.unselectedIcon = assetIcon(u":/assets/icons/file_copy_outlined.svg"_qs);
    }
    if (_pageFactory)
        tab.page = _pageFactory(arguments, _host->pageView());
    else
        tab.page = new SessionPlaceholderPage(peerId, display);
    // A session's tab closes as its toolbar's close does: the end-of-connection note may come first.
    if (auto* session = qobject_cast<RemotePage*>(tab.page.data()); session && session->hasSession()) {
        // The context and the session are held by guarded pointers and the ID by value, since the
        // click may come long after this call. Closing is detached, so the button handler returns
        // while a note dialog may still be open.
        tab.onClose = [context = QPointer<WindowContext>(_context), peerId, ffi = QPointer<FFI>(&session->ffi())] {
            detach(closeSessionWithNote(context, peerId, ffi), u"close tab: "_qs);
        };
    }
    // Only a tab that got no session handler above is given the check, so the two close paths are
    // never combined on one tab.
    if (_closeCheck && !tab.onClose) {
        tab.onClose = [check = _closeCheck, tabs = _controller, page = tab.page, peerId] {
            detach(closeTabAfterCheck(check, tabs, page, peerId), u"close tab: "_qs);
        };
    }
    // Moved last: the handlers above copied the page and the ID while the tab was still whole.
    _controller->add(std::move(tab));
}

// Tells the core which session is current, resets the unread chat count and renames the window.
// Each step has its own condition, so a page without a session still gets its count reset and its
// title shown.
void SessionPlaceholderScreen::onSelected(const QString& peerId) {
    if (!_context || !_controller) return;
    const auto page = qobject_cast<RemotePage*>(_controller->widget(peerId));
    if (page && page->hasSession() && _context->platformFFI().hasBind())
        detach(_context->platformFFI().bind().setCurSessionId(page->ffi().sessionId()), u"set_cur_session_id: "_qs);
    // The user sees the session now: its chat counts as read.
    if (auto* unread = _context->registry().findOrNull<UnreadChatCountState::Value>(UnreadChatCountState::tag(peerId)))
        unread->set(0);
    const auto multiWindow = MultiWindowController::of(_context->engine());
    const auto window = multiWindow ? multiWindow->window() : nullptr;
    if (!window) return;
    // A failure while building the title is logged and the old title stays; the exception must not
    // escape into the controller that ran this callback.
    try {
        window->setTitle(getWindowNameWithId(_context, peerId, _type));
    } catch (...) {
        qvLog(u"Failed to set the title for "_qs + logText(peerId) + u": "_qs + currentExceptionLogText());
    }
}

// Gives "peer,session" pairs joined by semicolons, in tab order. A tab without a session keeps its
// place with nothing after the comma: "a" with a session and "b" without one give "a,UUID;b,".
QString SessionPlaceholderScreen::sessionIdList() const {
    QStringList items;
    if (_controller) {
        for (const auto& tab : _controller->state().tabs) {
            const auto page = qobject_cast<RemotePage*>(tab.page.data());
            items << tab.key + u','
                         + (page && page->hasSession() ? page->ffi().sessionId().toString(QUuid::WithoutBraces)
                                                       : QString());
        }
    }
    return items.join(u';');
}

QVariant SessionPlaceholderScreen::cachedSessionData(const Json& question) {
    const auto peerId = textOf(question, "id");
    const auto page = _controller ? qobject_cast<RemotePage*>(_controller->widget(peerId)) : nullptr;
    // An empty reply covers an unknown peer as well as a tab whose page has no session.
    if (!page || !page->hasSession()) {
        qvLog(u"Failed to get cached session data: no session tab of "_qs + logText(peerId));
        return {};
    }
    // Copied to a string before the branch below, which disposes of the page that owns this model.
    const auto data = page->ffi().ffiModel().cachedPeerData().toString();
    // The flag defaults to false, so a plain question only reads the data and leaves the tab in
    // place.
    if (question.value("close", false)) {
        // The session moves to the window that asked: this tab lets it go without closing it, and
        // withdraws its textures from the core before the new window registers its own.
        page->setCloseSessionOnDispose(false);
        page->dispose(false);
        _controller->closeBy(peerId);
    }
    return data;
}

// Only sends the request to the main window; the tab is not removed here. It goes when a
// get_cached_session_data call with "close" set arrives for this peer.
QCoro::Task<> SessionPlaceholderScreen::moveTabToNewWindow(QString peerId) {
    const auto page = _controller ? qobject_cast<RemotePage*>(_controller->widget(peerId)) : nullptr;
    const auto multiWindow = _context ? MultiWindowController::of(_context->engine()) : nullptr;
    // A placeholder or a page without a session cannot be moved, because the message has to carry
    // a session ID.
    if (!page || !page->hasSession() || !multiWindow) co_return;
    // Four fields separated by commas: this window, the peer, its session and the kind of window,
    // for example "3,a,UUID,RemoteDesktop". The text is complete before the co_await, so the page
    // is not touched after the coroutine suspends.
    const auto text = QString::number(_windowId) + u',' + peerId + u',' +
                      page->ffi().sessionId().toString(QUuid::WithoutBraces) + u',' +
                      (_type == WindowType::ViewCamera ? u"ViewCamera"_qs : u"RemoteDesktop"_qs);
    co_await multiWindow->invokeMethod(kMainWindowId, u"move_tab_to_new_window"_qs, text);
}

// The rows reflect the state at the moment the menu opens, but their handlers run later, when the
// tab, the session or the screen may be gone. That is why each handler captures guarded pointers
// and tests them again before it acts.
void SessionPlaceholderScreen::showTabMenu(const QString& peerId, QPoint globalPosition) {
    if (!_context || !_controller) return;
    auto* ui = _context->ui();
    QPointer<SessionPlaceholderScreen> self = this;
    // Translates the text itself, so the callers pass the untranslated key.
    const auto row = [ui](const QString& text, std::function<void()> onTap) {
        auto label = new QLabel(ui->tr(text));
        label->setTextFormat(Qt::PlainText);
        return new PopupMenuItem(label, std::move(onTap), kTabMenuRowHeight);
    };
    QList<QWidget*> rows;
    if (const auto page = qobject_cast<RemotePage*>(_controller->widget(peerId)); page && page->hasSession()) {
        // Read once to choose the label. The tap passes no target state, only the session ID, and
        // looks again whether the page still has a session.
        const bool hidden = page->toolbarState().hide.value();
        rows << row(hidden ? u"Show Toolbar"_qs : u"Hide Toolbar"_qs, [page = QPointer<RemotePage>(page)] {
            if (page && page->hasSession()) page->toolbarState().switchHide(page->ffi().sessionId());
        });
    }
    // Offered from two tabs on; a lone tab already has the window to itself.
    if (_controller->length() > 1) {
        rows << row(u"Move tab to new window"_qs, [self, peerId] {
            if (self) detach(self->moveTabToNewWindow(peerId), u"move tab: "_qs);
        });
    }
    if (const auto page = qobject_cast<RemotePage*>(_controller->widget(peerId)); page && page->hasSession()) {
        const QPointer<FFI> session = &page->ffi();
        auto& model = session->ffiModel();
        const auto& info = model.peerInfo();
        // A permission counts as granted unless the map holds it with false: if the map has only
        // "keyboard" set to false, "restart" is still allowed. The model is captured by reference,
        // so this lambda must stay within the building of the rows and not go into a tap handler.
        const auto allowed = [&model](const QString& permission) {
            const auto it = model.permissions().find(permission);
            return it == model.permissions().end() || it->second;
        };
        // Compared as exact text with the platform in the peer's info, so a different spelling
        // gets no restart row.
        const QStringList restartable{u"Linux"_qs, u"Windows"_qs, u"Mac OS"_qs};
        if (allowed(u"restart"_qs) && restartable.contains(info.platform)) {
            rows << row(u"Restart remote device"_qs, [self, session, peerId] {
                if (!self || !session) return;
                // The cast gives null when the prompts object is missing or of another type, and a
                // null dialog manager is then passed on.
                auto* dialogs = qobject_cast<SessionDialogs*>(session->ffiModel().prompts());
                detach(showRestartRemoteDevice(self->_context, session->ffiModel().peerInfo(), peerId,
                                               session->sessionId(), dialogs ? dialogs->dialogManager() : nullptr),
                       u"restart remote device: "_qs);
            });
        }
        // Keys sent without waiting for the core.
        const auto sending = [&row, session](const QString& label, QCoro::Task<> (QuorvaneImpl::*send)(const QUuid&)) {
            // `send` points to a member function of the core, so one helper serves both key rows.
            // The call is made at the tap, on the core of the session's own context.
            return row(label, [session, send] {
                if (session) detach((session->context()->core().*send)(session->sessionId()), u"Failed to send to the peer: "_qs);
            });
        };
        // Both key rows need the keyboard permission and a session that is not view-only.
        if (allowed(u"keyboard"_qs) && !model.viewOnly()) {
            rows << sending(u"Insert Lock"_qs, &QuorvaneImpl::sessionLockScreen);
            // This key has a further condition: a Linux peer always gets the row, another one only
            // with sasEnabled. A Windows peer without it is offered Insert Lock alone.
            if (info.platform == u"Linux"_qs || info.sasEnabled)
                rows << sending(u"Insert Ctrl + Alt + Del"_qs, &QuorvaneImpl::sessionCtrlAltDel);
        }
        rows << new PopupMenuDivider(kTabMenuDividerHeight);
        rows << row(u"Copy Fingerprint"_qs, [self, peerId] {
            if (!self || !self->_context) return;
            onCopyFingerprint(self->_context->ui(), FingerprintState::find(self->_context->registry(), peerId).value());
        });
    } else if (_controller->length() > 1) {
        // Without a session, the move row is the only one that can stand above Close, so the
        // divider depends on the same tab count. With a single such tab the menu is just Close.
        rows << new PopupMenuDivider(kTabMenuDividerHeight);
    }
    rows << row(u"Close"_qs, [self, peerId] {
        if (self && self->_controller) self->_controller->closeBy(peerId);
    });
    showRightMenu(this, rows, globalPosition);
}

// The reply is empty unless the selected tab has a session, its displays have a rectangle and the
// window's own frame is known. A caller thus gets a full record or none.
QVariant SessionPlaceholderScreen::remoteWindowCoords() {
    const auto page = _controller ? qobject_cast<RemotePage*>(_controller->widget(selectedPeer())) : nullptr;
    if (!page || !page->hasSession()) return {};
    auto& session = page->ffi();
    const auto shown = session.ffiModel().displaysRect();
    if (!shown) return {};
    const auto frame = ownWindowFrameInScreenPixels(_context);
    if (!frame) return {};
    // The record's cursor is the remote point under the view's top-left corner.
    session.cursorModel().moveLocal();
    RemoteWindowCoords coords;
    coords.windowRect = *frame;
    coords.canvas = CanvasCoords::fromCanvasModel(session.canvasModel());
    // Read after moveLocal above, so that the record holds the updated position; swapping the two
    // would send the previous one.
    coords.cursor = CursorCoords::fromCursorModel(session.cursorModel());
    coords.remoteRect = QRectF(*shown);
    return QString::fromStdString(coords.toJson().dump());
}

// Started from a zero-delay timer in handleCall, by which time the tab has been added.
// `tabsBefore` is the count from before that, so 0 means the window had no tabs when the call
// came. The coroutine is detached, hence the guarded pointers and the repeated tests of `self`.
QCoro::Task<> SessionPlaceholderScreen::frameNewConnection(QString peerId, int tabsBefore, std::optional<int> display,
                                                           std::optional<QRectF> screenRect) {
    QPointer<SessionPlaceholderScreen> self = this;
    QPointer<WindowContext> context = _context;
    if (!context) co_return;
    auto& state = context->stateGlobal();
    if (state.fullscreen().value()) {
        // Out of full screen first, so that the saved frame or the chosen screen can take effect.
        if (const auto controller = multiWindowController(context); controller && controller->window())
            controller->window()->setFullscreen(false);
        // The stored flag is cleared even when no window controller was found above.
        state.setFullscreen(false, false);
    }
    // A frame that cannot be applied does not end the sequence: the error is logged and the window
    // is still raised.
    try {
        co_await setNewConnectWindowFrame(context, _windowId, peerId, tabsBefore, _type, display, screenRect);
    } catch (...) {
        qvLog(u"Failed to frame the window for "_qs + logText(peerId) + u": "_qs + currentExceptionLogText());
    }
    if (!self) co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    // The tab may be gone by now (its window closed, or the tab itself): raising the window then
    // would show it again after its close, and report it to the main window as open.
    if (self && self->peers().contains(peerId)) self->bringToFront();
}

// Detached, so callers go on at once; handleCall may answer true before the window has actually
// been raised.
void SessionPlaceholderScreen::bringToFront() {
    detach(windowOnTop(_context, _windowId), u"windowOnTop: "_qs);
}

// Picks the branch by method name together with window type, so a call that does not suit this
// type drops through to the empty reply. The session-selecting calls answer false when no tab
// matches, which a caller can tell apart from the empty QVariant of an unhandled call.
QCoro::Task<QVariant> SessionPlaceholderScreen::handleCall(QString method, QVariant arguments, int fromWindowId) {
    if (!_context || !_controller) co_return QVariant();
    // Used for logging only. File transfer has its own line below, which also names the receiving
    // window, and a terminal window logs nothing here.
    if (const QString page = _type == WindowType::RemoteDesktop ? u"[Remote Page]"_qs
                             : _type == WindowType::ViewCamera  ? u"[View Camera Page]"_qs
                             : _type == WindowType::PortForward ? u"[Port Forward]"_qs
                                                                : QString();
        !page.isEmpty())
        qvLog(page + u" call "_qs + method + u" with args "_qs + logText(callArgumentText(arguments)) +
              u" from window "_qs + QString::number(fromWindowId));
    if (_type == WindowType::FileTransfer)
        qvLog(u"[FileTransfer] call "_qs + method + u" with args "_qs + logText(callArgumentText(arguments)) +
              u" from window "_qs + QString::number(fromWindowId) + u" to "_qs + QString::number(_windowId));
    if (!newSessionCall().isEmpty() && method == newSessionCall()) {
        const auto call = decodeCallArgument(arguments);
        if (answersDisplays()) {
            // Framed after the tab is added, once the call is answered.
            std::optional<int> display;
            if (const auto it = call.find("display"); it != call.end() && it->is_number_integer())
                display = it->get<int>();
            // `before` is taken now, ahead of addOrSelect: with two tabs open it is 2, even though
            // a new peer makes it 3 by the time the timer fires. The ID and the rectangle are
            // copied out too, because `call` is a local of this coroutine and will be gone by
            // then.
            QTimer::singleShot(0, this, [self = QPointer<SessionPlaceholderScreen>(this), peerId = textOf(call, "id"),
                                         before = _controller->length(), display, rect = parseParamScreenRect(call)] {
                if (self) detach(self->frameNewConnection(peerId, before, display, rect), u"frame new connection: "_qs);
            });
        } else if (_type == WindowType::PortForward || _type == WindowType::FileTransfer) {
            // These windows have no framing step that would raise them later, so they are raised
            // right away.
            bringToFront();
        }
        addOrSelect(call);
    } else if (method == u"active_session"_qs && (answersDisplays() || _type == WindowType::Terminal)) {
        // The argument is the bare peer ID, not an argument map as in the new-session calls.
        const auto peerId = arguments.toString();
        // A terminal window answers for its selected tab only.
        const auto found = _type == WindowType::Terminal
                               ? (selectedPeer() == peerId ? _controller->state().selected : -1)
                               : static_cast<int>(peers().indexOf(peerId));
        // Both lookups give -1 for no match. The empty ID is refused separately, since
        // selectedPeer() is also empty when nothing is selected and the two would compare as
        // equal.
        if (found < 0 || peerId.isEmpty()) co_return false;
        _controller->jumpTo(found);
        bringToFront();
        co_return true;
    } else if (method == u"active_display_session"_qs && answersDisplays()) {
        const auto question = decodeCallArgument(arguments);
        // Peer, display and the camera flag are passed together, so a tab of the right peer is not
        // enough by itself.
        if (!_controller->jumpToByKeyAndDisplay(textOf(question, "id"), question.value("display", -2),
                                                _type == WindowType::ViewCamera))
            co_return false;
        bringToFront();
        co_return true;
    } else if (method == u"get_remote_list"_qs && answersDisplays()) {
        // Without tabs this is an empty string rather than an empty QVariant.
        co_return peers().join(u',');
    } else if (method == u"get_session_id_list"_qs && answersDisplays()) {
        co_return sessionIdList();
    } else if (method == u"get_cached_session_data"_qs && answersDisplays()) {
        co_return cachedSessionData(decodeCallArgument(arguments));
    } else if (method == u"set_fullscreen"_qs && answersDisplays()) {
        // Only the exact text "true" turns full screen on; any other argument, an empty one
        // included, turns it off. The call gets the empty reply below.
        _context->stateGlobal().setFullscreen(arguments.toString() == u"true"_qs);
    } else if (method == u"rebuild"_qs) {
        reloadCurrentWindow(_context);
    } else if (method == u"onDestroy"_qs) {
        // This branch goes straight to clear(), without running _closeCheck or the questions of
        // closeSessionWindow.
        _controller->clear();
    } else if (method == u"remote_window_coords"_qs && answersDisplays()) {
        co_return remoteWindowCoords();
    }
    // Anything else: no reply.
    co_return QVariant();
}
