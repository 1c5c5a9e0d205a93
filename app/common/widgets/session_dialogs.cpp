/*
 * Turns the requests of a session's model into boxes on one dialog manager owned by this object.
 * The constructor registers it with the FFI's model and the destructor takes that back. The
 * methods that need the FFI do nothing once it is gone; the others either call a dialog function
 * or build a CustomAlertDialog in a builder handed to the manager. Boxes built here carry a tag,
 * through which dismissByTag and isShown can find them. Work that waits for an answer runs as a
 * detached coroutine, with a prefix for its log lines. Toasts bypass the manager and sit on the
 * window's root widget.
 */
#include "session_dialogs.h"

#include "connection_note_dialog.h"
#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "elevation_dialogs.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "msg_box.h"
#include "overlay_dialog_manager.h"
#include "peer_auth_dialogs.h"
#include "printer_dialog.h"
#include "qv_log.h"
#include "session_prompt_dialogs.h"
#include "toast.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QDateTime>
#include <QFileDialog>
#include <QTimer>

namespace {

// Opaque, as 0xAARRGGBB; QColor::name() leaves the alpha out, so the style sheets get "#0071ff".
constexpr QRgb kRelayHighlight = 0xFF0071FF;
// Serves as the type of the screenshot box, as the start of its tag and, with "-error" added, as
// the type of the box for a failed save.
const QString kScreenshotType = u"custom-nook-nocancel-hasclose"_qs;
const QString kScreenshotTitle = u"Take screenshot"_qs;

QString relayButtonStyle() {
    return u"QPushButton { background: %1; color: white; }"_qs.arg(QColor::fromRgba(kRelayHighlight).name());
}

} // namespace

// `ffi` must not be null, as the initialisers already use it. `page` becomes the parent, which
// showScreenshotActions later casts back to a widget for the file dialog.
SessionDialogs::SessionDialogs(FFI* ffi, QWidget* page)
    : SessionPrompts(page), _ffi(ffi),
      _manager(new OverlayDialogManager(ffi->context()->ui(), this)) {
    _manager->setOverlayState(OverlayKeyState(page));
    auto& model = ffi->ffiModel();
    model.setPrompts(this);
    connect(&model, &FfiModel::toastRequested, this, &SessionDialogs::showToast);
}

SessionDialogs::~SessionDialogs() {
    // Unregisters only itself: if another object has since been set as the model's prompts,
    // clearing the pointer would leave the model without any.
    if (_ffi && _ffi->ffiModel().prompts() == this) _ffi->ffiModel().setPrompts(nullptr);
}

void SessionDialogs::dismissAll() {
    _manager->dismissAll();
}

void SessionDialogs::dismissByTag(const QString& tag) {
    _manager->dismissByTag(tag);
}

bool SessionDialogs::isShown(const QString& tag) const {
    return _manager->existing(tag);
}

void SessionDialogs::closeConnection() {
    _manager->ui()->closeConnection();
}

void SessionDialogs::showLoading(const QString& text) {
    QPointer<WindowUi> ui = _manager->ui();
    // The cancel handler may run much later, so it checks that the window's UI still exists.
    _manager->showLoading(text, [ui] {
        if (ui) ui->closeConnection();
    });
}

void SessionDialogs::msgBox(const SessionMessage& message, MsgBoxActions actions) {
    if (!_ffi) return;
    MsgBoxOptions options;
    options.onSubmit = std::move(actions.onSubmit);
    options.reconnectTimeout = actions.reconnectTimeout;
    // The wrapper drops the manager and the id that msgBox passes and keeps just the relay flag.
    // Without a reconnect action the option stays empty, so msgBox can tell that there is none.
    if (auto reconnect = std::move(actions.reconnect))
        options.reconnect = [reconnect](OverlayDialogManager*, const QUuid&, bool forceRelay) { reconnect(forceRelay); };
    ::msgBox(_ffi->sessionId(), message.type, message.title, message.text, message.link, _manager,
             std::move(options));
}

// Picks the dialog by an exact match of the type. The credential dialogs that are coroutines are
// detached with a log prefix, "[input-2fa] " for example; the rest are plain calls. An unknown
// type is logged and shows nothing.
void SessionDialogs::showPrompt(const SessionMessage& message) {
    if (!_ffi) return;
    const auto& type = message.type;
    const auto sessionId = _ffi->sessionId();
    auto* context = _ffi->context();
    const QString prefix = u"["_qs + type + u"] "_qs;
    if (type == u"re-input-password"_qs)
        wrongPasswordDialog(_ffi, _manager, type, message.title, message.text);
    else if (type == u"input-2fa"_qs)
        detach(enter2FaDialog(_ffi, _manager), prefix);
    else if (type == u"input-password"_qs)
        detach(enterPasswordDialog(_ffi, _manager), prefix);
    else if (type == u"terminal-admin-login"_qs)
        detach(enterUserLoginDialog(_ffi, _manager), prefix);
    else if (type == u"terminal-admin-login-password"_qs)
        detach(enterUserLoginAndPasswordDialog(_ffi, _manager), prefix);
    else if (type == u"wait-remote-accept-nook"_qs)
        showWaitAcceptDialog(type, message.title, message.text, _manager);
    else if (type == u"on-uac"_qs || type == u"on-foreground-elevated"_qs)
        showOnBlockDialog(context, sessionId, type, message.title, message.text, _manager);
    else if (type == u"wait-uac"_qs)
        showWaitUacDialog(sessionId, _manager, type);
    else if (type == u"elevation-error"_qs)
        showElevationError(context, sessionId, type, message.title, message.text, _manager);
    else
        qvLog(u"[session] no prompt for the type "_qs + logText(type));
}

void SessionDialogs::showRelayHint(const SessionMessage& message, Reconnect reconnect) {
    if (!_ffi) return;
    WindowUi* ui = _manager->ui();
    const auto type = message.type;
    // The builder takes copies of the message and the callback, since it and the buttons' handlers
    // can outlive this call's arguments.
    auto builder = [ui, message, reconnect](DialogClose close, QWidget*) -> QWidget* {
        auto closeConnection = [close, ui] {
            close({});
            ui->closeConnection();
        };
        // The argument is the force-relay flag: true insists on the relay, false is a plain retry.
        // Neither handler calls `close` itself.
        auto relay = [reconnect] { reconnect(true); };
        auto retry = [reconnect] { reconnect(false); };
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, message.type, message.title, message.text);
        auto closeButton = dialogButton(ui, u"Close"_qs, closeConnection, {.isOutline = true});
        // For "relay-hint" the relay button is an outlined middle choice and Retry comes last; for
        // other types the relay button comes last and is filled with the highlight colour.
        if (message.type == u"relay-hint"_qs) {
            auto relayButton = dialogButton(ui, u"Connect via relay"_qs, relay, {.isOutline = true});
            relayButton->setStyleSheet(u"QPushButton { color: %1; }"_qs.arg(QColor::fromRgba(kRelayHighlight).name()));
            params.actions = {closeButton, relayButton, dialogButton(ui, u"Retry"_qs, retry)};
        } else {
            params.actions = {closeButton, dialogButton(ui, u"Retry"_qs, retry),
                              dialogButton(ui, u"Connect via relay"_qs, relay, {.buttonStyle = relayButtonStyle()})};
        }
        params.onCancel = closeConnection;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"relayHintDialog"_qs);
        return dialog;
    };
    // The type is part of the tag, so a "relay-hint" box ends in "-relay-hint" and does not share
    // a tag with the other variant.
    _manager->showDetached(builder, {.tag = sessionDialogTag(_ffi->sessionId(), u"-"_qs + type)});
}

void SessionDialogs::showWaitingForImage(const SessionMessage& message) {
    if (!_ffi) return;
    WindowUi* ui = _manager->ui();
    auto builder = [ui, message](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close, ui] {
            close({});
            ui->closeConnection();
        };
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, message.type, message.title, message.text);
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"waitingForImageDialog"_qs);
        return dialog;
    };
    // The suffix is fixed and does not follow message.type, so the box can be found by tag
    // whatever type the message had.
    _manager->showDetached(builder, {.tag = sessionDialogTag(_ffi->sessionId(), u"-waiting-for-image"_qs)});
}

void SessionDialogs::showWindowsSessions(const QString& title, const QString& text, const QString& sessions) {
    if (!_ffi) return;
    showWindowsSessionsDialog(_ffi->context(), title, text, _manager, _ffi->sessionId(), sessions);
}

// Clears the session's other boxes, then offers three answers, which reach the core as "0:" plus a
// path for saving, "1" for copying and "2" for discarding.
void SessionDialogs::showScreenshotActions() {
    if (!_ffi) return;
    _manager->dismissAll();
    WindowUi* ui = _manager->ui();
    QPointer<WindowContext> window = _ffi->context();
    QPointer<OverlayDialogManager> manager = _manager;
    QPointer<QWidget> page = qobject_cast<QWidget*>(parent());
    const auto sessionId = _ffi->sessionId();
    auto handle = [window, sessionId](const QString& action) {
        if (!window) return;
        // The core's answer is awaited but dropped. The inner lambda captures nothing and takes
        // the task as a parameter, because a coroutine's frame keeps its parameters but not the
        // closure of a temporary lambda.
        detach([](QCoro::Task<QString> answer) -> QCoro::Task<> { co_await std::move(answer); }(
                   window->platformFFI().bind().sessionHandleScreenshot(sessionId, action)),
               u"session_handle_screenshot: "_qs);
    };
    auto builder = [ui, window, manager, page, sessionId, handle](DialogClose, QWidget*) -> QWidget* {
        auto save = [ui, window, manager, page, sessionId, handle] {
            if (manager) manager->dismissAll();
            // The file dialog opens on a later turn, after the box has gone.
            QTimer::singleShot(0, manager.data(), [ui, window, manager, page, sessionId, handle] {
                const QString caption = ui->tr(u"Save as"_qs) + u"..."_qs;
                // The name carries the current time in seconds, as in screenshot_1700000000.png,
                // so shots from different seconds get different names.
                const QString proposed =
                    u"screenshot_%1.png"_qs.arg(QDateTime::currentSecsSinceEpoch());
                const QString path = QFileDialog::getSaveFileName(page, caption, proposed, u"PNG (*.png)"_qs);
                if (path.isEmpty()) {
                    // The box is already gone here, so leaving the file dialog without a path must
                    // count as discarding; otherwise the core would get no answer.
                    handle(u"2"_qs);
                    return;
                }
                // The file dialog runs an event loop of its own, so the window may have closed
                // before it returned.
                if (!window) return;
                // Everything is passed as parameters for the same reason as in `handle`: the
                // closure is gone by the time the answer arrives.
                detach([](QPointer<WindowContext> context, QPointer<OverlayDialogManager> boxes, QUuid id,
                          QString file) -> QCoro::Task<> {
                    if (!context) co_return;
                    const QString error =
                        co_await context->platformFFI().bind().sessionHandleScreenshot(id, u"0:"_qs + file);
                    // A non-empty answer is the error text; an empty one means there is nothing to
                    // show.
                    if (!error.isEmpty() && boxes)
                        ::msgBox(id, kScreenshotType + u"-error"_qs, kScreenshotTitle, error, {}, boxes);
                }(window, manager, sessionId, path),
                       u"session_handle_screenshot: "_qs);
            });
        };
        auto copy = [manager, handle] {
            handle(u"1"_qs);
            if (manager) manager->dismissAll();
        };
        auto discard = [manager, handle] {
            handle(u"2"_qs);
            if (manager) manager->dismissAll();
        };
        auto content = msgboxContent(ui, kScreenshotType, kScreenshotTitle, u"screenshot-action-tip"_qs);
        CustomAlertDialog::Params params;
        params.content = content;
        params.actions = {dialogButton(ui, ui->tr(u"Save as"_qs) + u"..."_qs, save),
                          dialogButton(ui, u"Copy to clipboard"_qs, copy),
                          dialogButton(ui, u"Cancel"_qs, discard, {.isOutline = true})};
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"screenshotDialog"_qs);
        return dialog;
    };
    // Gives "custom-nook-nocancel-hasclose-Take screenshot-Take screenshot". It has no session id,
    // unlike the tags above, but the manager serves this one session.
    _manager->showDetached(builder, {.tag = QStringList{kScreenshotType, kScreenshotTitle, kScreenshotTitle}.join(u'-')});
}

void SessionDialogs::showPrinterRequest(int id, const QString& path) {
    if (!_ffi) return;
    showPrinterJobDialog(_ffi->context(), _ffi->sessionId(), id, path, _manager);
}

// Without an FFI the answer is false at once; otherwise it is the dialog's own result, with the
// time limit taken from the model's timings.
QCoro::Task<bool> SessionDialogs::showConnEndAudit(std::optional<SessionMessage> message) {
    if (!_ffi) co_return false;
    co_return co_await showConnEndAuditDialogCloseCanceled(_ffi, _manager, std::move(message),
                                                           _ffi->ffiModel().timings.auditNoteTimeout);
}

// A request is dropped when the window has no root widget to draw on. An empty text is replaced by
// "…".
void SessionDialogs::showToast(const ToastRequest& request) {
    WindowUi* ui = _manager->ui();
    QWidget* root = ui ? ui->root() : nullptr;
    if (!root) return;
    if (_toast) _toast->deleteLater(); // one at a time
    auto toast = new Toast(request.text.isEmpty() ? u"…"_qs : request.text, {0.0, 0.8}, root);
    toast->setObjectName(u"sessionToast"_qs);
    if (request.isError()) toast->setBackground(QColor::fromRgba(0xFFE04F5F));
    toast->setClosesOnClick(true);
    _toast = toast;
    // With the toast as context, the timer lapses if a click or a newer toast removed it first,
    // and an old timer cannot take down its successor.
    QTimer::singleShot(std::chrono::milliseconds(request.durationMs), toast, &QObject::deleteLater);
}
