/*
 * Keeps a window's terminal tabs in step with the terminals at the peers. Tab requests from the
 * constructor, the tab bar, shortcuts, calls of other windows and restore requests all end in
 * addTab, which builds the key that later lookups use to reach a page, its peer and its terminal.
 * Closing runs the other way: the remote terminal is dealt with while its page still exists, then
 * the tab is removed, and an empty controller asks the window to close. Blocked clipboard writes
 * pass through a coordinator holding the current request, which the notice's buttons claim and
 * release. Most work after a suspension first tests a QPointer, since the screen may have gone
 * meanwhile.
 */
#include "desktop/screen/desktop_terminal_screen.h"

#include "common/option_wrappers.h"
#include "common/widgets/connection_note_dialog.h"
#include "common/widgets/images.h"
#include "desktop/pages/terminal_clipboard_notice.h"
#include "desktop/pages/terminal_view.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/tabbar_theme.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/terminal_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QIcon>
#include <QIcon>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {
using Json = nlohmann::ordered_json;

// Pause after each tab that a restore opens, so the tabs start one after another instead of in a
// burst.
constexpr auto kRestorePause = std::chrono::milliseconds(300);
// Upper bound of the one wait shared by the cleanups in closeAllTabs, not a limit for each tab.
constexpr auto kCloseAllLimit = std::chrono::seconds(4);
constexpr int kTabMenuRowHeight = 32;
constexpr int kTabMenuDividerHeight = 9;

// A missing key and a value of another type both give no text, so callers need no type check and a
// wrong type does not throw.
std::optional<QString> textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The json must be an object, because value() throws on other types. The comparison is strict: the
// number 1 or the string "true" counts as false.
bool flagOf(const Json& json, const char* key) {
    return json.value(key, Json(false)) == Json(true);
}

// Takes JSON integers and nothing else: 3 is accepted, while 3.0 and "3" give no value.
std::optional<int> integerOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

// A missing "id" gives an empty peerId, which callers treat as "no connection requested".
TerminalConnectionArgs connectionArgs(const Json& arguments) {
    TerminalConnectionArgs args;
    args.peerId = textOf(arguments, "id").value_or(QString());
    args.password = textOf(arguments, "password");
    args.isSharedPassword = flagOf(arguments, "isSharedPassword");
    args.forceRelay = flagOf(arguments, "forceRelay");
    args.connToken = textOf(arguments, "connToken");
    return args;
}
} // namespace

std::optional<TerminalTabKey> TerminalTabKey::parse(const QString& key) {
    // Cutting at the last underscore lets the peer id contain underscores itself: "a_b_3" gives
    // peer "a_b" and terminal 3.
    const auto cut = key.lastIndexOf(u'_');
    // Rejects a key without an underscore (cut is -1) and one with an empty peer id such as "_3"
    // (cut is 0).
    if (cut < 1) {
        qvLog(u"[TerminalTabPage] Invalid tabKey format: "_qs + logText(key));
        return std::nullopt;
    }
    bool ok = false;
    // toInt also fails on empty text, so "abc_" is refused rather than read as terminal 0.
    const int id = key.mid(cut + 1).toInt(&ok);
    if (!ok) {
        qvLog(u"[TerminalTabPage] Invalid terminalId in tabKey: "_qs + logText(key));
        return std::nullopt;
    }
    return TerminalTabKey{key.left(cut), id};
}

// The tab controller has to exist before the host widget and the first tab, which both use it. The
// callbacks stored in other objects hold a QPointer instead of this, so a call that arrives after
// the screen is destroyed does nothing.
DesktopTerminalScreen::DesktopTerminalScreen(WindowContext* context, Json params, QWidget* parent)
    : QWidget(parent), _context(context) {
    setObjectName(u"terminalScreen"_qs);
    auto& controller = registerDesktopTabController(context, DesktopTabType::terminal);
    _controller = &controller;
    QPointer<DesktopTerminalScreen> self = this;
    controller.onSelected = [self](const QString& key) {
        if (!self || !self->_context) return;
        const auto multiWindow = MultiWindowController::of(self->_context->engine());
        const auto window = multiWindow ? multiWindow->window() : nullptr;
        // Called with a tab key or, by a page starting, with its peer id.
        const auto parsed = self->page(key) ? TerminalTabKey::parse(key) : std::nullopt;
        // Without a page under this key, the whole key is taken as the peer id. That keeps a peer
        // id such as "ab_12" from being cut into a peer and a terminal number.
        const QString peerId = parsed ? parsed->peerId : key;
        if (window) {
            try {
                window->setTitle(getWindowNameWithId(self->_context, peerId, WindowType::Terminal));
            } catch (...) {
                qvLog(u"Failed to set the title for "_qs + logText(peerId) + u": "_qs +
                      currentExceptionLogText());
            }
        }
        if (auto* page = self->page(key)) page->requestFocus();
    };

    DesktopTabOptions options;
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    options.tail = new ActionIcon(tabbarGlyphPath(TabbarGlyph::newConnection), u"New tab"_qs, [self] {
        if (self) self->addNewTerminalForCurrentPeer();
    });
    // The answer true lets the window close, which is also right once the screen is gone and has
    // no tabs left to ask about.
    options.onWindowCloseButton = [self]() -> QCoro::Task<std::optional<bool>> {
        if (!self) co_return true;
        co_return co_await self->handleWindowCloseButton();
    };
    options.onTabMenu = [self](const QString& key, QPoint at) {
        if (self) self->showTabMenu(key, at);
    };
    _host = new DesktopTab(context, &controller, std::move(options), this);
    // The notice goes first because its pending request may belong to the removed tab. Removing
    // the last tab then asks the host to close the window.
    controller.onRemoved = [self](int, const QString& key) {
        if (!self) return;
        self->closeTerminalClipboardNoticeForTab(key);
        if (self->_controller && self->_controller->length() == 0 && self->_host)
            self->_host->requestWindowClose();
    };
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_host);

    _notice = new TerminalClipboardNotice(context, &_noticeCoordinator, this);
    _notice->onPositive = [self] {
        if (self) self->positiveClipboardAction();
    };
    _notice->onNegative = [self] {
        if (self) self->negativeClipboardAction();
    };
    _notice->hide();

    _windowId = integerOf(params, "windowId");
    _firstArgs.connection = connectionArgs(params);
    // A window started without a peer id opens with no tab and waits for a "new_terminal" call.
    if (!_firstArgs.connection.peerId.isEmpty()) {
        auto args = _firstArgs;
        if (const auto id = integerOf(params, "terminalId"))
            args.terminalId = *id;
        else
            args.terminalId = _nextTerminalId++;
        // Keeps the counter above every id taken so far. A given terminalId of 5 moves it from 1
        // to 6; an id drawn from the counter has already raised it, so nothing changes.
        _nextTerminalId = std::max(_nextTerminalId, args.terminalId + 1);
        addTab(args);
    }

    // The hook returns after the tabs are gone and the window has been asked to close, so a caller
    // can await the whole sequence.
    context->ui()->hooks.closeTerminalWindow = [self]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->closeAllTabs();
        if (self && self->_host) self->_host->requestWindowClose();
    };
    if (const auto multiWindow = MultiWindowController::of(context->engine())) {
        multiWindow->setMethodHandler(
            [self](QString method, QVariant arguments, int from) -> QCoro::Task<QVariant> {
                // Without a screen the call still needs a task to await, so a small coroutine
                // supplies an empty answer.
                return self ? self->handleCall(std::move(method), std::move(arguments), from)
                            : []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
            });
    }
}

// Takes back the hook and the method handler, which are stored outside the screen and would
// otherwise stay registered after it is gone. When the context has already been destroyed there is
// nothing to take back.
DesktopTerminalScreen::~DesktopTerminalScreen() {
    _noticeCoordinator.clear();
    if (!_context) return;
    _context->ui()->hooks.closeTerminalWindow = nullptr;
    if (const auto multiWindow = MultiWindowController::of(_context->engine()))
        multiWindow->setMethodHandler({});
}

// Null for an unknown key as well as for a page of another type, so callers can use it to test
// whether a tab exists.
TerminalPage* DesktopTerminalScreen::page(const QString& key) const {
    return _controller ? qobject_cast<TerminalPage*>(_controller->widget(key)) : nullptr;
}

TerminalPage* DesktopTerminalScreen::selectedPage() const {
    if (!_controller) return nullptr;
    const auto& state = _controller->state();
    // The selection may be negative or point past the end, for instance with no tabs, so it is
    // checked before indexing.
    if (state.selected < 0 || state.selected >= state.tabs.size()) return nullptr;
    return qobject_cast<TerminalPage*>(state.tabs[state.selected].page.data());
}

QString DesktopTerminalScreen::localOption(const QString& key) const {
    return _context ? _context->platformFFI().bind().mainGetLocalOption(key) : QString();
}

// Completes a copy of the arguments with the key, the controller and the callbacks. The clipboard
// callbacks carry the peer, tab and terminal they came from, so a later request can be matched to
// its tab.
void DesktopTerminalScreen::addTab(const TerminalPageArgs& base) {
    if (!_controller || !_context) return;
    auto args = base;
    args.tabKey = TerminalTabKey{args.connection.peerId, args.terminalId}.text();
    args.tabController = _controller;
    const TerminalClipboardSource source{args.connection.peerId, args.tabKey, args.terminalId};
    QPointer<DesktopTerminalScreen> self = this;
    args.onClipboardWriteSucceeded = [self, source](const QString&) {
        if (self) self->handleClipboardWriteSucceeded(source);
    };
    // Blocked writes are reported only if the user could be asked or has already allowed them.
    // This is decided when the tab is created; canWriteTerminalClipboard checks again for each
    // request.
    args.onClipboardWriteBlocked = nullptr;
    if (canHandleTerminalClipboardWriteRequest())
        args.onClipboardWriteBlocked = [self, source](const QString& text) {
            if (self) self->handleClipboardWriteBlocked(source, text);
        };
    args.onRestoreRequest = [self](const QString& arguments) {
        if (self) detach(self->restoreSessions(arguments), u"[TerminalTabPage] restore: "_qs);
    };
    args.windowKeyHandler = [self](QKeyEvent* event) { return self && self->handleKeyEvent(event); };

    TabInfo tab;
    tab.key = args.tabKey;
    QString alias;
    // An alias that can't be read is not fatal: it stays empty and the label falls back to the
    // peer id, as in "abc #2" for terminal 2 of peer "abc".
    try {
        alias = _context->platformFFI().bind().mainGetPeerOptionSync(args.connection.peerId, u"alias"_qs);
    } catch (...) {
        qvLog(u"Failed to read the alias of "_qs + logText(args.connection.peerId) + u": "_qs +
              currentExceptionLogText());
    }
    tab.selectedIcon = assetIcon(u":/assets/icons/terminal_filled.svg"_qs);
    tab.unselectedIcon = assetIcon(u":/assets/icons/terminal_outlined.svg"_qs);
    tab.label =
        (alias.isEmpty() ? args.connection.peerId : alias) + u" #"_qs + QString::number(args.terminalId);
    const QString key = tab.key;
    tab.onClose = [self, key] {
        if (self)
            detach(self->closeTab(key), u"[TerminalTabPage] Error closing tab "_qs + logText(key) + u": "_qs);
    };
    // Tested before the page is constructed, so asking for a terminal that is already open selects
    // its tab and creates no second page.
    if (_controller->widget(tab.key)) {
        _controller->jumpToByKey(tab.key);
        return;
    }
    tab.page = new TerminalPage(_context, std::move(args));
    _controller->add(std::move(tab));
}

// Tabs whose key does not parse are left out. The closing code uses this number to tell whether a
// tab is the last one of its peer.
int DesktopTerminalScreen::tabCountOf(const QString& peerId) const {
    int count = 0;
    if (_controller)
        for (const auto& tab : _controller->state().tabs) {
            const auto parsed = TerminalTabKey::parse(tab.key);
            if (parsed && parsed->peerId == peerId) ++count;
        }
    return count;
}

void DesktopTerminalScreen::addNewTerminalForCurrentPeer() {
    if (auto* current = selectedPage()) addNewTerminal(current->peerId());
}

// Needs an open tab of the same peer, whose connection arguments are reused for the new terminal.
// Without a terminalId the next number from the counter is taken.
void DesktopTerminalScreen::addNewTerminal(const QString& peerId, std::optional<int> terminalId) {
    if (!_controller) return;
    TerminalPage* seed = nullptr;
    for (const auto& tab : _controller->state().tabs) {
        // Compares just the peer part and leaves the terminal number unparsed, because any tab of
        // the peer will do as a source.
        const auto cut = tab.key.lastIndexOf(u'_');
        if (cut >= 1 && tab.key.left(cut) == peerId) {
            seed = qobject_cast<TerminalPage*>(tab.page.data());
            break;
        }
    }
    if (!seed) return; // no tab of that peer: no connection arguments to copy
    TerminalPageArgs args;
    args.connection = seed->connectionArgs();
    if (terminalId) {
        args.terminalId = *terminalId;
        // A given id moves the counter forward but not back: with the counter at 2, id 4 sets it
        // to 5, while id 1 leaves it at 2.
        if (*terminalId >= _nextTerminalId) _nextTerminalId = *terminalId + 1;
    } else {
        args.terminalId = _nextTerminalId++;
    }
    addTab(args);
}

// Decides whether the remote terminal ends with its tab. A non-persistent one is closed. A
// persistent one is left running if all tabs are closing or this is the peer's last tab, but
// closed if other tabs of the peer remain. With three persistent tabs, closing one ends its
// terminal; closing them all together keeps all three.
QCoro::Task<> DesktopTerminalScreen::closeTerminalSessionIfNeeded(QString tabKey,
                                                                  std::optional<int> peerTabCount,
                                                                  bool persistAll) {
    // A single close that was waiting on its dialog when the batch close began must follow the
    // batch rule too, or it would end a persistent terminal.
    if (_closingAll) persistAll = true;
    const auto parsed = TerminalTabKey::parse(tabKey);
    if (!parsed || !_context) co_return;
    // Looks up the peer's connection without opening one; with no connection there is no remote
    // terminal to reach.
    auto* ffi = TerminalConnectionManager::of(_context).getExistingConnection(parsed->peerId);
    if (!ffi) co_return;
    // A failed read counts as not persistent, so the remote terminal is then closed.
    bool persistent = false;
    try {
        persistent = _context->platformFFI().bind().sessionGetToggleOptionSync(ffi->sessionId(),
                                                                               u"terminal-persistent"_qs);
    } catch (...) {
        qvLog(u"[TerminalTabPage] Failed to read terminal-persistent: "_qs + currentExceptionLogText());
    }
    if (persistent) {
        if (persistAll) co_return;
        if (peerTabCount.value_or(tabCountOf(parsed->peerId)) <= 1) co_return;
    }
    // The terminal models belong to the connection shared by the peer's tabs, so the right one is
    // found by id. Returning straight after the await avoids walking on through a list that may
    // have changed during the suspension.
    for (auto* model : ffi->terminalModels())
        if (model->terminalId() == parsed->terminalId) {
            co_await model->closeTerminal();
            co_return;
        }
}

// Only a real cancel gives true. A missing tab or a failing dialog gives false, so a problem with
// the note can't keep a tab from closing.
QCoro::Task<bool> DesktopTerminalScreen::tabAuditDialogCloseCancelled(QString tabKey) {
    auto* tab = page(tabKey);
    if (!tab || !_context || !_context->ui()) {
        qvLog(u"Failed to show audit dialog: no terminal tab "_qs + logText(tabKey));
        co_return false;
    }
    QPointer<FFI> ffi = &tab->ffi();
    try {
        co_return co_await showConnEndAuditDialogCloseCanceled(ffi, _context->ui()->dialogManager(), std::nullopt,
                                                               ffi->ffiModel().timings.auditNoteTimeout);
    } catch (...) {
        qvLog(u"Failed to show audit dialog: "_qs + currentExceptionLogText());
    }
    co_return false;
}

QCoro::Task<> DesktopTerminalScreen::closeTab(QString tabKey) {
    // The key stays in the set across both awaits, so a second close request for the same tab,
    // made while the dialog is open, is ignored.
    if (_closingTabKeys.contains(tabKey)) co_return;
    _closingTabKeys.insert(tabKey);
    QPointer<DesktopTerminalScreen> self = this;
    const auto parsed = TerminalTabKey::parse(tabKey);
    // Counted before the first await and including this tab: 1 means it is the peer's last, 2 or
    // more that others stay.
    const int count = parsed ? tabCountOf(parsed->peerId) : 0;
    const bool cancelled = co_await tabAuditDialogCloseCancelled(tabKey);
    if (!self) co_return;
    if (cancelled) {
        // Releasing the key after a cancel is what allows the tab to be closed later.
        _closingTabKeys.remove(tabKey);
        co_return;
    }
    // A failed cleanup is logged and the tab is still removed, so an unreachable peer can't leave
    // a tab stuck.
    try {
        co_await closeTerminalSessionIfNeeded(tabKey, count, false);
    } catch (...) {
        qvLog(u"[TerminalTabPage] Session cleanup failed for "_qs + logText(tabKey) + u": "_qs +
              currentExceptionLogText());
    }
    if (!self) co_return;
    _closingTabKeys.remove(tabKey);
    // Comes last because the cleanup finds the connection and the terminal through state that
    // belongs to the open tab.
    if (_controller) _controller->closeBy(tabKey);
}

// Closes without asking; any questions to the user must come before this call. The _closingAll
// flag is set first and stays set, so closes already under way see it when they resume.
QCoro::Task<> DesktopTerminalScreen::closeAllTabs() {
    _closingAll = true;
    QPointer<DesktopTerminalScreen> self = this;
    // The keys are copied because the tab list can change while cleanups run.
    QStringList keys;
    if (_controller)
        for (const auto& tab : _controller->state().tabs)
            keys << tab.key;
    closeTerminalClipboardNotice();
    _noticeCoordinator.clear();
    // The remote terminals close while the tabs are still there to find their models.
    auto pending = std::make_shared<int>(0);
    // Shared with the cleanups, so one that ends after the time limit still has a valid counter
    // and waiter to write to, even when this coroutine has finished.
    auto waiter = std::make_shared<TerminalCallWaiter>();
    for (const auto& key : keys) {
        // This tab's own closeTab is already dealing with its remote terminal; a second cleanup
        // would close it twice.
        if (_closingTabKeys.contains(key)) continue;
        ++*pending;
        // Everything comes in as a parameter rather than a capture: parameters are copied into the
        // coroutine's frame, while captures would die with the lambda at the end of the loop step.
        auto cleanup = [](QPointer<DesktopTerminalScreen> screen, QString key, std::shared_ptr<int> pending,
                          std::shared_ptr<TerminalCallWaiter> waiter) -> QCoro::Task<> {
            try {
                if (screen) co_await screen->closeTerminalSessionIfNeeded(key, std::nullopt, true);
            } catch (...) {
                qvLog(u"[TerminalTabPage] Session cleanup failed for "_qs + logText(key) + u": "_qs +
                      currentExceptionLogText());
            }
            if (--*pending == 0) {
                waiter->finished = true;
                emit waiter->done();
            }
        };
        detach(cleanup(self, key, pending, waiter), u"[TerminalTabPage] cleanup: "_qs);
    }
    // A done() emitted before the await starts would be missed, so the state is tested first.
    // After the time limit the tabs are cleared anyway, with a log line.
    if (*pending > 0 && !waiter->finished) {
        co_await qCoro(waiter.get(), &TerminalCallWaiter::done, std::chrono::milliseconds(kCloseAllLimit));
        if (!waiter->finished) qvLog(u"[TerminalTabPage] Session cleanup timed out for batch close"_qs);
    }
    if (self && self->_controller) self->_controller->clear();
}

// False keeps the window open. One tab gets the end-of-connection note, two or more get a single
// confirmation instead, and an empty window closes directly.
QCoro::Task<bool> DesktopTerminalScreen::handleWindowCloseButton() {
    QPointer<DesktopTerminalScreen> self = this;
    const int count = _controller ? _controller->length() : 0;
    if (count == 1) {
        const bool cancelled = co_await tabAuditDialogCloseCancelled(_controller->state().tabs[0].key);
        if (!self) co_return true;
        if (cancelled) co_return false;
    }
    // Confirmation is the default: an unset option, or any value except "N", still asks.
    if (count >= 2 && localOption(u"enable-confirm-closing-tabs"_qs) != u"N"_qs) {
        const bool confirmed = co_await confirmCloseTabs(_context, _controller);
        if (!self || !confirmed) co_return false;
    }
    co_await closeAllTabs();
    co_return true;
}

// "active_session" answers with a bool; the other methods, and unknown ones, answer with an empty
// value.
QCoro::Task<QVariant> DesktopTerminalScreen::handleCall(QString method, QVariant arguments,
                                                        int fromWindowId) {
    if (!_context || !_controller) co_return QVariant();
    qvLog(u"[Remote Terminal] call "_qs + method + u" with args "_qs + logText(callArgumentText(arguments)) +
          u" from window "_qs + QString::number(fromWindowId));
    if (method == u"new_terminal"_qs) {
        // Raising the window is started before the arguments are checked, so it happens even if
        // the call names no peer.
        detach(windowOnTop(_context, _windowId), u"windowOnTop: "_qs);
        const auto json = decodeCallArgument(arguments);
        TerminalPageArgs args;
        args.connection = connectionArgs(json);
        if (args.connection.peerId.isEmpty()) co_return QVariant();
        if (const auto id = integerOf(json, "terminalId")) {
            args.terminalId = *id;
            _nextTerminalId = std::max(_nextTerminalId, *id + 1);
        } else {
            args.terminalId = _nextTerminalId++;
        }
        if (tabCountOf(args.connection.peerId) == 0 && _firstArgs.connection.peerId.isEmpty())
            _firstArgs = args;
        addTab(args);
    } else if (method == u"restore_terminal_sessions"_qs) {
        // Detached, so the caller isn't held up by the pauses between restored tabs.
        detach(restoreSessions(callArgumentText(arguments)), u"[TerminalTabPage] restore: "_qs);
    } else if (method == u"onDestroy"_qs) {
        // Awaited, so the caller gets its answer after the tabs have been cleared.
        co_await closeAllTabs();
    } else if (method == u"rebuild"_qs) {
        reloadCurrentWindow(_context);
    } else if (method == u"active_session"_qs) {
        const auto peerId = arguments.toString();
        const auto* current = selectedPage();
        // Matches the selected tab alone: a tab of that peer in the background gives false and the
        // window is not raised.
        if (!current || peerId.isEmpty() || current->peerId() != peerId) co_return false;
        detach(windowOnTop(_context, _windowId), u"windowOnTop: "_qs);
        co_return true;
    }
    co_return QVariant();
}

// Opens a tab for each listed terminal of the peer that has none yet. A named peer still needs an
// open tab here, because addNewTerminal copies its connection arguments.
QCoro::Task<> DesktopTerminalScreen::restoreSessions(QString arguments) {
    // With exceptions turned off, malformed text yields a discarded value, which fails the object
    // test below and is logged.
    const Json json = Json::parse(arguments.toStdString(), nullptr, false);
    if (!json.is_object()) {
        qvLog(u"Error parsing JSON arguments in _restoreSessions: "_qs + logText(arguments, 200));
        co_return;
    }
    // The set drops duplicates and sorts: [3, 1, 3] is restored as 1, then 3.
    std::set<int> ids;
    if (const auto it = json.find("persistent_sessions"); it != json.end() && it->is_array())
        for (const auto& entry : *it)
            if (entry.is_number_integer()) ids.insert(entry.get<int>());
    QString peerId = textOf(json, "peer_id").value_or(QString());
    if (peerId.isEmpty()) {
        const auto* current = selectedPage();
        if (!current) {
            qvLog(u"[TerminalTabPage] Skip restore: no selected tab"_qs);
            co_return;
        }
        peerId = current->peerId();
    }
    std::set<int> present;
    for (const auto& tab : _controller->state().tabs)
        if (const auto parsed = TerminalTabKey::parse(tab.key); parsed && parsed->peerId == peerId)
            present.insert(parsed->terminalId);
    if (present.empty()) {
        qvLog(u"[TerminalTabPage] Skip restore: no seed tab for peer "_qs + logText(peerId));
        co_return;
    }
    QPointer<DesktopTerminalScreen> self = this;
    // With ids 1, 2, 3 and terminal 1 already open, this opens 2 and 3 and leaves the counter at 4
    // or higher. A terminal opened by other means during a pause is not in present, but addTab
    // then just selects its tab.
    for (const int id : ids) {
        if (present.contains(id)) continue;
        addNewTerminal(peerId, id);
        co_await QCoro::sleepFor(kRestorePause);
        if (!self) co_return;
    }
}

// True means the key was used up as a shortcut; false leaves it to the caller.
bool DesktopTerminalScreen::handleKeyEvent(QKeyEvent* event) {
    if (!_controller || event->type() != QEvent::KeyPress) return false;
    const auto modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int selected = _controller->state().selected;
    const int count = _controller->length();
    if (ctrl && shift && event->key() == Qt::Key_T) {
        addNewTerminalForCurrentPeer();
        return true;
    }
    // With a single tab the shortcut is not taken, so the key press is reported as unhandled and
    // the tab stays.
    if (ctrl && shift && event->key() == Qt::Key_W && count > 1) {
        const QString key = _controller->state().tabs[selected].key;
        detach(closeTab(key), u"[TerminalTabPage] Error closing tab "_qs + logText(key) + u": "_qs);
        return true;
    }
    // At the first tab the key is still used up though nothing moves, and the same holds for
    // Alt+Right at the last.
    if (alt && event->key() == Qt::Key_Left) {
        if (selected > 0) _controller->jumpTo(selected - 1);
        return true;
    }
    if (alt && event->key() == Qt::Key_Right) {
        if (selected < count - 1) _controller->jumpTo(selected + 1);
        return true;
    }
    if (ctrl && !shift && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
        // Digit keys have consecutive codes, so Ctrl+3 gives index 2. With only two tabs that is
        // out of range and the key is reported as unhandled.
        const int index = event->key() - Qt::Key_1;
        if (index >= count) return false;
        _controller->jumpTo(index);
        return true;
    }
    return false;
}

// The menu opens on one tab, but its entries act on the tab's peer: a new terminal there, and a
// setting shared by its connection.
void DesktopTerminalScreen::showTabMenu(const QString& key, QPoint globalPosition) {
    if (!_context) return;
    const auto parsed = TerminalTabKey::parse(key);
    if (!parsed) return;
    auto* ui = _context->ui();
    QPointer<DesktopTerminalScreen> self = this;
    const QString peerId = parsed->peerId;
    QList<QWidget*> rows;
    auto newTab = new QLabel(ui->tr(u"New tab"_qs));
    newTab->setTextFormat(Qt::PlainText);
    rows << new PopupMenuItem(
        newTab,
        [self, peerId] {
            if (self) self->addNewTerminal(peerId);
        },
        kTabMenuRowHeight);
    rows << new PopupMenuDivider(kTabMenuDividerHeight);
    // Looks for the connection without creating it. When none is found, the checkbox is shown
    // disabled and its action does nothing.
    auto* slot =
        _context->registry().findOrNull<QPointer<FFI>>(TerminalConnectionManager::registryTag(peerId));
    QPointer<FFI> ffi = slot ? *slot : nullptr;
    bool persistent = false;
    if (ffi) {
        try {
            persistent = _context->platformFFI().bind().sessionGetToggleOptionSync(ffi->sessionId(),
                                                                                   u"terminal-persistent"_qs);
        } catch (...) {
            qvLog(u"[TerminalTabPage] Failed to read terminal-persistent: "_qs + currentExceptionLogText());
        }
    }
    auto box = new QCheckBox(ui->tr(u"Keep terminal sessions on disconnect"_qs));
    box->setChecked(persistent);
    box->setEnabled(bool(ffi));
    // Clicks pass through the checkbox to the menu row, whose action does the toggling; the box
    // itself merely shows the state read when the menu opened.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Held separately so that the toggle depends on the context and the connection, not on this
    // screen still existing.
    const QPointer<WindowContext> context = _context;
    rows << new PopupMenuItem(
        box,
        [context, ffi] {
            if (!context || !ffi) return;
            detach(context->platformFFI().bind().sessionToggleOption(ffi->sessionId(),
                                                                     u"terminal-persistent"_qs),
                   u"[TerminalTabPage] toggle terminal-persistent: "_qs);
        },
        kTabMenuRowHeight);
    showRightMenu(this, rows, globalPosition);
}

// Clipboard writes of the remote programs.

bool DesktopTerminalScreen::canConfigureTerminalClipboardPermission() const {
    if (!_context) return false;
    auto& bind = _context->platformFFI().bind();
    // Asking the user makes sense only where the answer can be stored: settings must be enabled
    // and the option must not be fixed.
    return !bind.isDisableSettings() && !isOptionFixed(_context, u"allow-terminal-clipboard-write"_qs);
}

// An option already set to "Y" is enough even where the user can't change it.
bool DesktopTerminalScreen::canHandleTerminalClipboardWriteRequest() const {
    return canConfigureTerminalClipboardPermission() ||
           localOption(u"allow-terminal-clipboard-write"_qs) == u"Y"_qs;
}

// Handed on as a predicate, so it reflects the moment of use: between the blocked write and the
// click, the connection may have closed, lost its clipboard permission, or lost the tab or
// terminal that asked.
bool DesktopTerminalScreen::canWriteTerminalClipboard(const TerminalClipboardSource& source) const {
    if (!canHandleTerminalClipboardWriteRequest() || !_context) return false;
    auto* ffi = TerminalConnectionManager::of(_context).getExistingConnection(source.peerId);
    if (!ffi || ffi->isClosed() || !ffi->ffiModel().permission(u"clipboard"_qs)) return false;
    if (!page(source.tabKey)) return false;
    for (auto* model : ffi->terminalModels())
        if (model->terminalId() == source.terminalId) return true;
    return false;
}

void DesktopTerminalScreen::handleClipboardWriteBlocked(const TerminalClipboardSource& source,
                                                        const QString& text) {
    // Requests that arrive while the screen is hidden are dropped before the coordinator records
    // them, so no notice for them appears later.
    if (!isVisible()) return;
    QPointer<DesktopTerminalScreen> self = this;
    const auto request = _noticeCoordinator.recordBlocked(
        [self](const TerminalClipboardSource& from) { return self && self->canWriteTerminalClipboard(from); },
        localOption(u"allow-terminal-clipboard-write"_qs), source, text);
    // Without a request to present, the notice is left as it is.
    if (!request) return;
    placeNotice();
    _notice->show();
    _notice->raise();
}

void DesktopTerminalScreen::handleClipboardWriteSucceeded(const TerminalClipboardSource& source) {
    // A write that went through for the same source makes its pending question pointless; a notice
    // from another source stays.
    if (_noticeCoordinator.currentForSource(source)) closeTerminalClipboardNotice();
}

void DesktopTerminalScreen::closeTerminalClipboardNoticeForTab(const QString& tabKey) {
    const auto& current = _noticeCoordinator.current();
    if (current && current->source.tabKey == tabKey) closeTerminalClipboardNotice();
}

void DesktopTerminalScreen::closeTerminalClipboardNotice() {
    // When the coordinator refuses to begin closing, both the notice and the stored request are
    // left untouched.
    if (!_noticeCoordinator.beginClose()) return;
    _notice->hide();
    _noticeCoordinator.clear();
}

void DesktopTerminalScreen::positiveClipboardAction() {
    // Claiming comes first, so a click with no request to act on writes nothing and stores
    // nothing.
    const auto request = _noticeCoordinator.claimCurrentAction();
    if (!request) return;
    QPointer<DesktopTerminalScreen> self = this;
    bool written = false;
    try {
        std::function<void()> afterWrite;
        // Consent is stored through the callback handed to the write, not beforehand, and only if
        // the notice was asking for permission.
        if (request->askPermission)
            afterWrite = [self] {
                if (self && self->_context)
                    detach(self->_context->platformFFI().bind().mainSetLocalOption(
                               u"allow-terminal-clipboard-write"_qs, u"Y"_qs),
                           u"[TerminalTabPage] Failed to save terminal clipboard permission: "_qs);
            };
        const auto source = request->source;
        written = completeTerminalClipboardWrite(
            [self, source] { return self && self->canWriteTerminalClipboard(source); }, request->text,
            afterWrite);
    } catch (...) {
        qvLog(u"[TerminalTabPage] Failed to complete terminal clipboard write: "_qs +
              currentExceptionLogText());
    }
    // Reached after an exception too, so the claim doesn't linger. If nothing was written, the
    // notice stays open and the user can try again.
    _noticeCoordinator.releaseAction();
    if (written) closeTerminalClipboardNotice();
}

void DesktopTerminalScreen::negativeClipboardAction() {
    const auto request = _noticeCoordinator.claimCurrentAction();
    if (!request) return;
    // "N" is stored only when the notice asked for permission; otherwise the button just dismisses
    // this one request.
    if (request->askPermission && _context)
        detach(
            _context->platformFFI().bind().mainSetLocalOption(u"allow-terminal-clipboard-write"_qs, u"N"_qs),
            u"[TerminalTabPage] Failed to save terminal clipboard permission: "_qs);
    _noticeCoordinator.releaseAction();
    closeTerminalClipboardNotice();
}

void DesktopTerminalScreen::placeNotice() {
    // A resize can arrive before the constructor has created the notice.
    if (!_notice) return;
    _notice->adjustSize();
    // Leaves at least 8 pixels on either side: in a window 400 wide, a notice wanting 500 gets 384
    // and starts at x = 8.
    const int width = std::min(_notice->sizeHint().width(), this->width() - 16);
    _notice->setGeometry((this->width() - width) / 2, 44, width, _notice->sizeHint().height());
}

void DesktopTerminalScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeNotice();
}
