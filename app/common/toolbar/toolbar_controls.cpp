// The Control Actions menu's entries, the OS-password entry and the Wayland keyboard consent.
#include "common/toolbar/toolbar_menu_entries.h"

#include "common/connect_action.h"
#include "common/core_facts_cache.h"
#include "common/option_wrappers.h"
#include "common/shared_state.h"
#include "common/toolbar/wayland_keyboard_prompt_set.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QDateTime>

namespace {

// Peer option that holds the remembered consent: consent() writes it, forgetWaylandKeyboardChoice
// clears it, and the menu and the keystroke entry read it.
constexpr auto kAllowWaylandKeyboard = "allow-wayland-keyboard";

// Falls back to the untranslated text when the session has no window or the window no UI.
QString tr(FFI* ffi, const QString& text) {
    auto* context = ffi->context();
    return context && context->ui() ? context->ui()->tr(text) : text;
}

// Key of the per-connection prompt suppression. Setting, clearing and testing must all use this
// form, or they would miss each other's entry.
QString sessionIdText(const FFI& ffi) {
    return ffi.sessionId().toString(QUuid::WithoutBraces);
}

// Opens another kind of connection to the same peer; the flag set in `options` selects the kind.
// The token is taken from the running session, so that session must still exist when the entry is
// pressed.
QCoro::Task<> connectAs(FFI* ffi, QString peerId, ConnectOptions options) {
    QPointer<FFI> session = ffi;
    if (!session || !session->context()) co_return;
    options.connToken = session->context()->core().sessionGetConnToken(session->sessionId());
    co_await connect(session->context(), nullptr, peerId, options);
}

// The note flow: a login first when nobody is logged in, then the note dialog.
QCoro::Task<> connectionNote(FFI* ffi, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    auto* context = session->context();
    // An empty access token is taken as nobody being logged in.
    if (context->core().mainGetLocalOption(u"access_token"_qs).isEmpty()) {
        const bool loggedIn = co_await prompts->login();
        if (!session || !loggedIn) co_return;
        // The login happened in this window, so the main window is told to reload its user before
        // the note dialog opens.
        co_await session->context()->multiWindowManager().call(WindowType::Main, u"refresh_current_user"_qs,
                                                                QString());
        if (!session) co_return;
    }
    prompts->connectionNote();
}

QCoro::Task<> takeScreenshot(FFI* ffi, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    auto& model = session->ffiModel();
    const int display = model.peerInfo().currentDisplay;
    // -1 stands for all displays shown together, while a screenshot request names one display.
    // Leaving here also keeps -1 out of the unsigned cast below, where it would become a huge
    // index.
    if (display == -1) {
        prompts->msgBox(u"custom-nook-nocancel-hasclose-info"_qs, u"Take screenshot"_qs,
                        u"screenshot-merged-screen-not-supported-tip"_qs);
        co_return;
    }
    model.startScreenshotTimer();
    co_await session->context()->core().sessionTakeScreenshot(session->sessionId(), std::uint64_t(display));
}

// Types the clipboard's text on the peer.
QCoro::Task<> sendClipboardText(QPointer<FFI> session, ToolbarPrompts* prompts) {
    // The clipboard is read when the text is sent. After a consent prompt that is its content at
    // that moment, not at the menu press.
    const QString text = prompts->clipboardText();
    if (!session || text.isEmpty()) co_return;
    co_await session->context()->core().sessionInputString(session->sessionId(), text);
}

QCoro::Task<> sendClipboardKeystrokes(FFI* ffi, QString peerId, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    auto* context = session->context();
    // One callable serves both ways: run at once, or handed to the consent prompt to run after the
    // user agrees.
    const auto send = [session, prompts] { return sendClipboardText(session, prompts); };
    const bool allowed = mainGetPeerBoolOptionSync(context, peerId, QString::fromLatin1(kAllowWaylandKeyboard));
    if (shouldShowWaylandKeyboardPrompt(context, allowed, sessionIdText(*session),
                                        isWaylandPeer(session->ffiModel().peerInfo())))
        prompts->waylandKeyboardConsent(send);
    else
        co_await send();
}

// Undoes both traces of a consent, the stored option and the suppression for this connection. With
// only the option cleared, the prompt would stay away for the rest of the connection.
QCoro::Task<> forgetWaylandKeyboardChoice(FFI* ffi, QString peerId, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    QPointer<WindowContext> context = session->context();
    // Taken before the wait, since the session may be gone afterwards while the window still
    // lives.
    const QString sessionId = sessionIdText(*session);
    bool stored = true;
    try {
        const QString key = QString::fromLatin1(kAllowWaylandKeyboard);
        co_await context->core().mainSetPeerOption(peerId, key, bool2option(context, key, false));
    } catch (...) {
        qvLog(u"Failed to clear persisted Wayland keyboard permission: "_qs + currentExceptionLogText());
        stored = false;
    }
    if (!context) co_return;
    // Runs even when clearing the option failed. The toast reports only on the option.
    clearWaylandKeyboardPromptSuppressedForConnection(context, sessionId);
    prompts->toast(stored ? u"Successful"_qs : u"Failed"_qs);
}

QCoro::Task<> toggleBlockInput(FFI* ffi, QString peerId) {
    QPointer<FFI> session = ffi;
    // Throws unless initSharedStates has registered this peer's states. The reference is not used
    // after the wait below.
    auto& state = BlockInputState::find(session->context()->registry(), peerId);
    const bool blocked = state.value();
    state.set(!blocked); // at once, without waiting for the peer
    // `blocked` is the value before the flip: true sends "unblock-input", false sends
    // "block-input".
    co_await session->context()->core().sessionToggleOption(
        session->sessionId(), blocked ? u"unblock-input"_qs : u"block-input"_qs);
}

QCoro::Task<> ctrlAltDel(QPointer<FFI> session) {
    if (session) co_await session->context()->core().sessionCtrlAltDel(session->sessionId());
}

QCoro::Task<> lockScreen(QPointer<FFI> session) {
    if (session) co_await session->context()->core().sessionLockScreen(session->sessionId());
}

// The action is a parameter, so the coroutine frame owns a copy. A lambda that is itself a
// coroutine would lose its captures once the lambda object is gone.
QCoro::Task<> runAtOnce(std::function<void()> action) {
    action();
    co_return;
}

// An action that shows something and completes at once.
std::function<QCoro::Task<>()> atOnce(std::function<void()> action) {
    return [action] { return runAtOnce(action); };
}

} // namespace

bool isDefaultSession(const FFI& ffi) {
    return ffi.connType() == ConnType::defaultConn;
}

// The flag must be present and a true boolean. A missing value or a text such as "true" counts as
// not Wayland.
bool isWaylandPeer(const PeerInfo& peerInfo) {
    if (peerInfo.platform != u"Linux"_qs) return false;
    const auto it = peerInfo.platformAdditions.find("is_wayland");
    return it != peerInfo.platformAdditions.end() && it->is_boolean() && it->get<bool>();
}

bool peerVersionAtLeast(FFI& ffi, const QString& version) {
    // Equal versions pass: 1.2.0 satisfies a demand for 1.2.0.
    return versionCmp(ffi.context(), ffi.ffiModel().peerInfo().version, version) >= 0;
}

// One state per window, created on first use, so both OS password handlers see the same flag.
OsPasswordEntryState& OsPasswordEntryState::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto found = registry.findOrNull<OsPasswordEntryState>()) return *found;
    return registry.put(std::make_unique<OsPasswordEntryState>(), {}, true);
}

// Starts 3600 * 1000 ms, one hour, in the past, so that before the first touch() the last switch
// does not look recent.
PrivacyModeSwitchTime::PrivacyModeSwitchTime()
    : _time(QDateTime::currentMSecsSinceEpoch() - 3600 * 1000) {}

PrivacyModeSwitchTime& PrivacyModeSwitchTime::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto found = registry.findOrNull<PrivacyModeSwitchTime>()) return *found;
    return registry.put(std::make_unique<PrivacyModeSwitchTime>(), {}, true);
}

void PrivacyModeSwitchTime::touch() {
    _time = QDateTime::currentMSecsSinceEpoch();
}

// For a Wayland peer with no stored consent the first use prompts. After a consent that was not
// remembered, the suppression alone keeps the same connection from prompting again.
bool shouldShowWaylandKeyboardPrompt(WindowContext* context, bool allowed, const QString& sessionId,
                                     bool isWaylandPeer) {
    return isWaylandPeer && !allowed && !isWaylandKeyboardPromptSuppressedForConnection(context, sessionId);
}

QCoro::Task<> sessionRefreshVideo(FFI* ffi) {
    QPointer<FFI> session = ffi;
    const auto& info = session->ffiModel().peerInfo();
    // The indexes are copied first because `info` belongs to the session, which may go during a
    // wait. With -1 and three displays the list is 0, 1, 2; otherwise it holds just the current
    // one.
    QList<int> displays;
    if (info.currentDisplay == -1) {
        for (int i = 0; i < info.displays.size(); ++i)
            displays << i;
    } else {
        displays << info.currentDisplay;
    }
    for (int display : displays) {
        // Tested in each round, as every refresh is a wait in which the session can close.
        if (!session) co_return;
        co_await session->context()->core().sessionRefresh(session->sessionId(), std::uint64_t(display));
    }
}

QCoro::Task<> handleOsPasswordEditIcon(FFI* ffi, ToolbarPrompts* prompts) {
    auto* context = ffi->context();
    QPointer<WindowContext> window = context;
    // Tells handleOsPasswordAction to skip its next run, so that pressing the edit icon does not
    // also enter the password. It is set before the dialog opens and reset when the dialog closes.
    OsPasswordEntryState::of(context).editIconPressed = true;
    // A named callback: a lambda made inside the awaited call would be destroyed twice by this compiler.
    std::function<void()> onClose = [window] {
        if (window) OsPasswordEntryState::of(window).editIconPressed = false;
    };
    co_await prompts->setOsPassword(false, std::move(onClose));
}

QCoro::Task<> handleOsPasswordAction(FFI* ffi, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    QPointer<WindowContext> window = session->context();
    auto& state = OsPasswordEntryState::of(window);
    // The flag is used up here: this call only clears it, and the next one acts normally.
    if (state.editIconPressed) {
        state.editIconPressed = false;
        co_return;
    }
    const auto password = co_await window->core().sessionGetOption(session->sessionId(), u"os-password"_qs);
    if (!session || !window) co_return;
    // A missing option and an empty password are treated alike and lead to the dialog. Past this
    // test the optional holds a value, so it can be dereferenced.
    if (!password.value_or(QString()).isEmpty()) {
        co_await window->core().sessionInputOsPassword(session->sessionId(), *password);
        co_return;
    }
    std::function<void()> onClose = [window] {
        if (window) OsPasswordEntryState::of(window).editIconPressed = false;
    };
    co_await prompts->setOsPassword(true, std::move(onClose));
}

// Builds the menu from the state at the moment of the call; labels and conditions do not follow
// later changes, so the list has to be built again to show them. Entries appear in the order they
// are appended. The session must have a window, as its context is used without a test.
QList<TTextMenu> toolbarControls(FFI* ffi, const QString& peerId, ToolbarPrompts* prompts) {
    QList<TTextMenu> entries;
    auto* context = ffi->context();
    auto& core = context->core();
    auto& model = ffi->ffiModel();
    const auto& info = model.peerInfo();
    const bool isDefault = isDefaultSession(*ffi);
    const bool keyboard = model.keyboard();
    const bool viewOnly = model.viewOnly();
    const QString& platform = info.platform;
    QPointer<FFI> session = ffi;
    // Holds `entries` by reference, so it is valid only during this call. Entries with a second
    // action, a label suffix or no action are appended directly.
    const auto add = [&entries, ffi](const QString& label, std::function<QCoro::Task<>()> onPressed) {
        entries << TTextMenu{tr(ffi, label), std::move(onPressed)};
    };

    // Offered only while elevation can be requested and the portable service is not running yet.
    if (isDefault && keyboard && ffi->elevationModel().canRequestElevation() &&
        !ffi->elevationModel().portableServiceRunning())
        add(u"Request Elevation"_qs, atOnce([prompts] { prompts->requestElevation(); }));
    if (isDefault && keyboard) {
        TTextMenu entry{tr(ffi, u"OS Password"_qs), [ffi, prompts] { return handleOsPasswordAction(ffi, prompts); }};
        entry.onTrailingPressed = [ffi, prompts] { return handleOsPasswordEditIcon(ffi, prompts); };
        entries << entry;
    }
    if (isDefault && platform != u"Android"_qs && keyboard)
        add(u"Send clipboard keystrokes"_qs,
            [ffi, peerId, prompts] { return sendClipboardKeystrokes(ffi, peerId, prompts); });
    // Shown only when there is a choice to forget, either stored for the peer or made for this
    // connection.
    if (isDefault && isWaylandPeer(info) &&
        (mainGetPeerBoolOptionSync(context, peerId, QString::fromLatin1(kAllowWaylandKeyboard)) ||
         isWaylandKeyboardPromptSuppressedForConnection(context, sessionIdText(*ffi))))
        add(u"wayland-keyboard-input-reset-choice-tip"_qs,
            [ffi, peerId, prompts] { return forgetWaylandKeyboardChoice(ffi, peerId, prompts); });
    if (isDefault) {
        add(u"Transfer file"_qs, [ffi, peerId] { return connectAs(ffi, peerId, {.isFileTransfer = true}); });
        add(u"View camera"_qs, [ffi, peerId] { return connectAs(ffi, peerId, {.isViewCamera = true}); });
        // The suffix is added after translation, so the lookup still uses "Terminal" alone.
        entries << TTextMenu{tr(ffi, u"Terminal"_qs) + u" (beta)"_qs,
                             [ffi, peerId] { return connectAs(ffi, peerId, {.isTerminal = true}); }};
        add(u"TCP tunneling"_qs, [ffi, peerId] { return connectAs(ffi, peerId, {.isTcpTunneling = true}); });
        if (!core.isDisableAccount())
            add(u"Note"_qs, [ffi, prompts] { return connectionNote(ffi, prompts); });
        entries << TTextMenu{.divider = true};
    }
    // A Linux peer gets the entry regardless of sasEnabled; any other platform needs it set.
    if (isDefault && !viewOnly && keyboard && (platform == u"Linux"_qs || info.sasEnabled))
        add(u"Insert Ctrl + Alt + Del"_qs, [session] { return ctrlAltDel(session); });
    if (isDefault && model.permission(u"restart"_qs) &&
        (platform == u"Linux"_qs || platform == u"Windows"_qs || platform == u"Mac OS"_qs))
        add(u"Restart remote device"_qs, [prompts] { return prompts->restartRemoteDevice(); });
    if (isDefault && !viewOnly && keyboard)
        add(u"Insert Lock"_qs, [session] { return lockScreen(session); });
    if (isDefault && keyboard && model.permission(u"block_input"_qs) && platform == u"Windows"_qs) {
        // This find also throws when the peer's states are not registered.
        const bool blocked = BlockInputState::find(context->registry(), peerId).value();
        // The label is joined from two translated parts: "Unb" or "B", then "lock user input",
        // which reads "Unblock user input" or "Block user input" in English.
        entries << TTextMenu{tr(ffi, blocked ? u"Unb"_qs : u"B"_qs) + tr(ffi, u"lock user input"_qs),
                             [ffi, peerId] { return toggleBlockInput(ffi, peerId); }};
    }
    // The count must be exactly 1, so the entry disappears once a second session of this type to
    // the peer is open.
    if (isDefault && keyboard && platform != u"Android"_qs && peerVersionAtLeast(*ffi, u"1.2.0"_qs) &&
        core.peerGetSessionsCount(peerId, std::int32_t(ffi->connType())) == 1)
        add(u"Switch Sides"_qs, atOnce([prompts] { prompts->confirmSwitchSides(); }));
    // Not tied to the default session: every connection type gets it once the peer's version is
    // known.
    if (!info.version.isEmpty()) add(u"Refresh"_qs, [ffi] { return sessionRefreshVideo(ffi); });
    // The core answers with a text, so only the exact word "true" counts as support.
    if ((isDefault || ffi->connType() == ConnType::viewCamera) &&
        core.sessionGetCommonSync(ffi->sessionId(), u"is_screenshot_supported"_qs, QString()) == u"true"_qs) {
        // While a screenshot is pending the entry has no action, so the menu cannot start a second
        // one.
        if (model.isScreenshotPending())
            entries << TTextMenu{tr(ffi, u"Taking screenshot"_qs) + u" ..."_qs};
        else
            add(u"Take screenshot"_qs, [ffi, prompts] { return takeScreenshot(ffi, prompts); });
    }
    return entries;
}

// The session ID is turned into text here, so `ffi` must not be null. The consent action is kept
// and runs only in consent().
WaylandKeyboardConsent::WaylandKeyboardConsent(FFI* ffi, QString peerId, std::function<QCoro::Task<>()> onConsent,
                                               ToolbarPrompts* prompts, QObject* parent)
    : QObject(parent), _ffi(ffi), _peerId(std::move(peerId)), _sessionId(sessionIdText(*ffi)),
      _onConsent(std::move(onConsent)), _prompts(prompts) {}

void WaylandKeyboardConsent::setRemember(bool on) {
    // The choice is frozen while consent() runs, because it reads _remember only after its first
    // wait.
    if (_busy || _remember == on) return;
    _remember = on;
    redraw();
}

void WaylandKeyboardConsent::redraw() {
    if (_closed) return;
    emit changed();
}

void WaylandKeyboardConsent::close() {
    if (_closed) return;
    // Set before the signal, so a slot that calls close() again does not send it twice.
    _closed = true;
    emit closeRequested();
}

void WaylandKeyboardConsent::cancel() {
    // Ignored while the consent action or the storing is under way; the dialog then closes through
    // consent() itself.
    if (!_busy) close();
}

// Runs the action first and records the consent only when that succeeded. A failure stores nothing
// and leaves the dialog open, ready for another try.
QCoro::Task<> WaylandKeyboardConsent::consent() {
    if (_busy || _closed) co_return;
    QPointer<WaylandKeyboardConsent> self = this;
    // Set before the first wait, so a second press returns at the test above instead of sending
    // the text twice.
    _busy = true;
    redraw();
    try {
        co_await _onConsent();
    } catch (...) {
        qvLog(u"Failed to enable Wayland keyboard input consent: "_qs + currentExceptionLogText());
        if (!self) co_return;
        _busy = false;
        redraw();
        co_return;
    }
    // The dialog or the session may have gone during the action, and both are needed below.
    if (!self || !_ffi) co_return;
    // A failed store does not undo the consent: the prompt is still suppressed for this
    // connection, the dialog closes, and a toast reports the failure.
    bool storeFailed = false;
    const bool remember = _remember;
    if (remember) {
        try {
            auto* context = _ffi->context();
            const QString key = QString::fromLatin1(kAllowWaylandKeyboard);
            co_await context->core().mainSetPeerOption(_peerId, key, bool2option(context, key, true));
        } catch (...) {
            qvLog(u"Failed to persist Wayland keyboard input consent: "_qs + currentExceptionLogText());
            storeFailed = true;
        }
        if (!self || !_ffi) co_return;
    }
    // Done whether or not the choice is remembered, so later keystrokes in this connection go out
    // without a prompt.
    setWaylandKeyboardPromptSuppressedForConnection(_ffi->context(), _sessionId);
    _busy = false;
    close();
    if (remember && storeFailed) _prompts->toast(u"Failed"_qs);
}
