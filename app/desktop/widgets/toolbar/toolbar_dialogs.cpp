/*
 * Gives the toolbar one place to open its dialogs for a session. A single object hangs under the
 * session's FFI; its dialog methods do nothing once that FFI is gone, and otherwise hand the work
 * to dialog functions, usually with the dialog manager chosen here. The Wayland keyboard question
 * has a longer flow: a consent object holds the remember choice and the busy flag, the dialog's
 * controls call into it and are redrawn on its signal, and a detached coroutine waits for the
 * dialog to close before disposing of the object.
 */
#include "desktop/widgets/toolbar/toolbar_dialogs.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/custom_image_quality_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/elevation_dialogs.h"
#include "common/widgets/login.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_prompt_dialogs.h"
#include "common/widgets/toast.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/toolbar/trackpad_speed_dialog.h"
#include "detach.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Where the help page about keyboard input to a Wayland desktop lives; a setting of this build.
constexpr auto kWaylandKeyboardIssueUrl = "https://kestrune.example/help/wayland-keyboard";

bool openWaylandKeyboardIssueUrl(WindowUi* ui) {
    return ui && ui->openLink(QString::fromLatin1(kWaylandKeyboardIssueUrl));
}

} // namespace

ToolbarDialogs::ToolbarDialogs(FFI* ffi, QString peerId) : QObject(ffi), _ffi(ffi), _peerId(std::move(peerId)) {}

ToolbarDialogs* ToolbarDialogs::of(FFI* ffi, const QString& peerId) {
    // Only direct children are searched, so one object serves the session. It keeps the peerId of
    // the first call; a later call with a different one still gets the same object.
    if (auto existing = ffi->findChild<ToolbarDialogs*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ToolbarDialogs(ffi, peerId);
}

OverlayDialogManager* ToolbarDialogs::dialogManager() const {
    if (!_ffi) return nullptr;
    // The session's own prompts take precedence, so these dialogs share their manager; the
    // window's manager is the fallback, and the result is null when there is no window ui either.
    if (auto session = qobject_cast<SessionDialogs*>(_ffi->ffiModel().prompts())) return session->dialogManager();
    auto* context = _ffi->context();
    return context && context->ui() ? context->ui()->dialogManager() : nullptr;
}

WindowUi* ToolbarDialogs::ui() const {
    auto* context = _ffi ? _ffi->context() : nullptr;
    return context ? context->ui() : nullptr;
}

void ToolbarDialogs::requestElevation() {
    if (_ffi) showRequestElevationDialog(_ffi->context(), _ffi->sessionId(), dialogManager());
}

QCoro::Task<> ToolbarDialogs::setOsPassword(bool login, std::function<void()> onClose) {
    if (!_ffi) co_return;
    co_await showSetOSPassword(_ffi->context(), _ffi->sessionId(), login, dialogManager(),
                               login ? std::optional<QString>(QString()) : std::nullopt, std::move(onClose));
}

QCoro::Task<> ToolbarDialogs::restartRemoteDevice() {
    if (!_ffi) co_return;
    co_await showRestartRemoteDevice(_ffi->context(), _ffi->ffiModel().peerInfo(), _peerId, _ffi->sessionId(),
                                     dialogManager());
}

void ToolbarDialogs::confirmSwitchSides() {
    if (_ffi) showConfirmSwitchSidesDialog(_ffi->context(), _ffi->sessionId(), _peerId, dialogManager());
}

QCoro::Task<bool> ToolbarDialogs::login() {
    // The note needs an account: the login dialog of this window first.
    if (!_ffi || !_ffi->context()) co_return false;
    const auto loggedIn = co_await loginDialog(_ffi->context());
    // Anything other than a plain true counts as not logged in.
    co_return loggedIn == true;
}

void ToolbarDialogs::connectionNote() {
    if (_ffi) showAuditDialog(_ffi, dialogManager());
}

void ToolbarDialogs::msgBox(const QString& type, const QString& title, const QString& text) {
    // The leading :: picks the free function; without it the name would mean this method.
    if (_ffi) ::msgBox(_ffi->sessionId(), type, title, text, QString(), dialogManager());
}

void ToolbarDialogs::waylandKeyboardConsent(std::function<QCoro::Task<>()> onConsent) {
    auto* manager = dialogManager();
    // With no session or no dialog manager, onConsent is dropped without being run.
    if (!_ffi || !manager) return;
    auto consent = new WaylandKeyboardConsent(_ffi, _peerId, std::move(onConsent), this);
    QPointer<WaylandKeyboardConsent> guard = consent;
    QPointer<WindowUi> windowUi = ui();
    auto builder = [guard, windowUi](DialogClose close, QWidget*) -> QWidget* {
        // The consent object does not hold the dialog; its signal is turned into the close call
        // that ends the wait on show.
        QObject::connect(guard, &WaylandKeyboardConsent::closeRequested, guard, [close] { close({}); });
        return waylandKeyboardConsentDialog(windowUi, guard);
    };
    // The lambda captures nothing and takes its values as parameters, because these are copied
    // into the coroutine's frame. Captures would live in the temporary lambda, which is gone at
    // the end of this statement while the coroutine may still be waiting.
    detach([](QPointer<OverlayDialogManager> dialogs, DialogBuilder build,
              QPointer<WaylandKeyboardConsent> state) -> QCoro::Task<> {
        const DialogOptions options{.backDismiss = false, .clickMaskDismiss = false};
        co_await dialogs->show(build, options);
        // The session may have been destroyed meanwhile, taking the object with it. deleteLater is
        // used because the close can start from the object's own signal, which must finish first.
        if (state) {
            state->markClosed();
            state->deleteLater();
        }
    }(manager, builder, guard),
           u"Failed to show the Wayland keyboard dialog: "_qs);
}

void ToolbarDialogs::customImageQuality() {
    if (_ffi)
        detach(customImageQualityDialog(_ffi->sessionId(), _peerId, _ffi, dialogManager()),
               u"Failed to show the custom image quality: "_qs);
}

void ToolbarDialogs::trackpadSpeed() {
    if (_ffi) showTrackpadSpeedDialog(_ffi, dialogManager());
}

void ToolbarDialogs::kbLayoutTypeChooser(const QString& localPlatform) {
    if (_ffi) showKBLayoutTypeChooser(_ffi->context(), localPlatform, dialogManager());
}

void ToolbarDialogs::toast(const QString& text) {
    // Translates the text itself, so callers pass the untranslated key. Without a window ui
    // nothing is shown.
    if (auto* windowUi = ui()) showToast(windowUi, windowUi->tr(text));
}

QString ToolbarDialogs::clipboardText() {
    return QGuiApplication::clipboard()->text();
}

QWidget* waylandKeyboardConsentDialog(WindowUi* ui, WaylandKeyboardConsent* consent) {
    QPointer<WaylandKeyboardConsent> state = consent;
    auto body = new QWidget;
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(msgboxContent(ui, QString(), u"wayland-keyboard-input-disabled-tip"_qs,
                                    u"wayland-keyboard-input-consent-tip"_qs));
    auto why = new QPushButton(ui ? ui->tr(u"Why this happens"_qs) : u"Why this happens"_qs);
    why->setFlat(true);
    QFont underlined = why->font();
    underlined.setUnderline(true);
    why->setFont(underlined);
    why->setCursor(Qt::PointingHandCursor);
    QPointer<WindowUi> uiGuard = ui;
    QObject::connect(why, &QPushButton::clicked, why, [uiGuard] {
        // Qt does not support exceptions leaving a slot, so a throw is logged here, as is a plain
        // false result.
        try {
            if (!openWaylandKeyboardIssueUrl(uiGuard)) qvLog(u"Failed to open Wayland keyboard issue URL"_qs);
        } catch (...) {
            qvLog(u"Failed to open Wayland keyboard issue URL: "_qs + currentExceptionLogText());
        }
    });
    column->addWidget(why, 0, Qt::AlignLeft);
    auto remember = dialogCheckBox(ui, u"remember-wayland-keyboard-choice-tip"_qs, consent->remember(),
                                   [state](bool on) {
                                       if (state) state->setRemember(on);
                                   });
    column->addWidget(remember);

    const auto cancel = [state] {
        if (state) state->cancel();
    };
    const auto ok = [state] {
        if (state) detach(state->consent(), u"Failed to enable Wayland keyboard input consent: "_qs);
    };
    auto cancelButton = dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true});
    auto okButton = dialogButton(ui, u"OK"_qs, ok);
    CustomAlertDialog::Params params;
    params.content = body;
    params.actions = {cancelButton, okButton};
    params.maxWidth = 500;
    // Submit and cancel have their own callbacks besides the buttons, so disabling those is not
    // enough; the busy check stops a second consent while the first is running.
    params.onSubmit = [state, ok] {
        if (state && !state->busy()) ok();
    };
    params.onCancel = [state, cancel] {
        if (state && !state->busy()) cancel();
    };
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, u"waylandKeyboardDialog"_qs);
    // Runs on the object's changed signal: while it is busy all four controls are disabled, and
    // the check box is set back to the value it holds.
    const auto redraw = [state, why, remember, cancelButton, okButton] {
        if (!state) return;
        const bool idle = !state->busy();
        for (QWidget* control : {static_cast<QWidget*>(why), static_cast<QWidget*>(remember),
                                 static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(okButton)})
            control->setEnabled(idle);
        remember->setChecked(state->remember());
    };
    // With the dialog as context, redraw stops with it and does not reach its deleted controls.
    QObject::connect(consent, &WaylandKeyboardConsent::changed, dialog, redraw);
    return dialog;
}
