/*
 * Asks for the credentials a connecting session needs: an OS account, the peer's password, both,
 * or a two-factor code. Each dialog first dismisses what the manager shows, then builds its fields
 * over a heap-allocated state object that is deleted after the widgets. Submitting starts the
 * request on the session without waiting for it, closes the dialog and puts up a loading box;
 * cancelling closes the dialog and the connection. A wrong password leads through Retry back to
 * the password dialog. Sessions and managers are held in QPointers because they may go away while
 * a dialog is open.
 */
#include "peer_auth_dialogs.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "dialog_text_field.h"
#include "dialog_verification_code_field.h"
#include "models/model.h"
#include "msg_box.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "password_widget.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr QRgb kPasswordIconColor = 0xFF0071FF;
constexpr int kDescriptionFontPx = 16;
constexpr int kDescriptionGap = 8;
constexpr int kPartGap = 12;
constexpr int kPasswordFocusDelayMs = 50;
constexpr int kContentWidth = 400;

// What a connect dialog keeps while it is open; deleted after its widgets.
class ConnectDialogState : public QObject {
public:
    // Engaged only for the fields the dialog asks for, so submit can tell an absent field from an
    // empty one. The text fields take these by reference, so the state must outlive them.
    std::optional<Observable<QString>> osUsername;
    std::optional<Observable<QString>> osPassword;
    std::optional<Observable<QString>> password;
    bool remember = false;
};

// Selects the parts of the connect dialog; with both flags set, the OS account comes above the
// peer password. An empty osAccountDescTip leaves out the description.
struct ConnectFields {
    bool osAccount = false;
    bool peerPassword = false;
    QString osAccountDescTip;
};

// Deletes `state` once `dialog` is gone (on a later turn, after the fields that use it).
void bindState(QObject* state, QWidget* dialog) {
    QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
}

void showLoggingIn(OverlayDialogManager* manager) {
    // The Cancel callback runs later, possibly after the window's UI is gone, hence the guard.
    // showLoading() has dismissed the box by the time it runs.
    QPointer<WindowUi> ui = manager->ui();
    manager->showLoading(u"Logging in..."_qs, [ui] {
        if (ui) ui->closeConnection();
    });
}

// Common body of the three connect dialogs. It completes once the dialog is shown, not when the
// user answers; the answer is handled by the submit and cancel callbacks.
QCoro::Task<> connectDialog(FFI* ffi, OverlayDialogManager* dialogManager, ConnectFields fields) {
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    if (!session || !manager || !session->context()) co_return;
    const auto sessionId = session->sessionId();
    bool remember = false;
    if (fields.peerPassword) {
        const auto stored = co_await session->context()->platformFFI().bind().sessionGetRemember(sessionId);
        // Session and manager may have been destroyed during the await, so both are checked again
        // before use.
        if (!session || !manager) co_return;
        // No stored answer counts as not remembered.
        remember = stored.value_or(false);
    }
    // Done after the await, so the previous dialog stays up until this one is ready. It also
    // closes the wrong-password dialog, whose Retry does not close itself.
    manager->dismissAll();
    WindowUi* ui = manager->ui();

    auto builder = [ui, session, manager, sessionId, fields, remember](DialogClose close, QWidget*) -> QWidget* {
        // On the heap because the callbacks need it after the builder returns; bindState() ties
        // its lifetime to the dialog at the end.
        auto state = new ConnectDialogState;
        state->remember = remember;
        if (fields.osAccount) {
            state->osUsername.emplace();
            state->osPassword.emplace();
        }
        if (fields.peerPassword) state->password.emplace();

        QVBoxLayout* column = nullptr;
        auto body = dialogColumn(column, kContentWidth, 0);
        body->setMaximumWidth(500);
        DialogTextField* usernameField = nullptr;
        if (fields.osAccount) {
            if (!fields.osAccountDescTip.isEmpty()) {
                auto description = dialogDescription(ui, fields.osAccountDescTip, kDescriptionFontPx);
                // Limits the tip to three lines plus 4 pixels: with a line spacing of 20 the
                // maximum is 64.
                description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3 + 4);
                column->addWidget(description);
                column->addSpacing(kDescriptionGap);
            }
            usernameField = new DialogTextField(*state->osUsername, {.title = ui->tr(u"Username"_qs)});
            usernameField->setObjectName(u"osUsernameField"_qs);
            column->addWidget(usernameField);
            QPointer<DialogTextField> guard = usernameField;
            // Typing clears a shown error.
            QObject::connect(&*state->osUsername, &ObservableBase::changed, usernameField, [guard] {
                if (guard && guard->errorLine()->isVisible()) guard->setErrorText(std::nullopt);
            });
            auto osPassword = new PasswordWidget(ui, *state->osPassword, {});
            osPassword->setObjectName(u"osPasswordField"_qs);
            column->addWidget(osPassword);
        }
        if (fields.osAccount && fields.peerPassword) column->addSpacing(kPartGap);
        if (fields.peerPassword) {
            column->addWidget(dialogDescription(ui, u"verify_quorvane_password_tip"_qs, kDescriptionFontPx));
            column->addSpacing(kDescriptionGap);
            auto password = new PasswordWidget(ui, *state->password, {});
            password->setObjectName(u"passwordField"_qs);
            column->addWidget(password);
            // The password takes the focus only when it is the sole part; with an OS account above
            // it, the user starts there. The edit is the timer's context, so the timer is dropped
            // if the edit is deleted within the 50 ms.
            if (!fields.osAccount) {
                QPointer<QLineEdit> edit = password->field()->lineEdit();
                QTimer::singleShot(kPasswordFocusDelayMs, edit, [edit] {
                    if (edit) edit->setFocus();
                });
            }
            QPointer<ConnectDialogState> holder = state;
            // Writes to the state rather than being read on submit; the guard covers a state that
            // is already deleted.
            auto rememberBox = dialogCheckBox(ui, u"Remember password"_qs, state->remember, [holder](bool on) {
                if (holder) holder->remember = on;
            });
            rememberBox->setObjectName(u"rememberPassword"_qs);
            column->addWidget(rememberBox);
        }

        QPointer<ConnectDialogState> holder = state;
        QPointer<DialogTextField> usernameGuard = usernameField;
        // Shared by the OK button and Enter. A username of only spaces trims to nothing, so the
        // error is shown and the dialog stays open. The OS password has no such check and may be
        // sent empty.
        auto submit = [holder, usernameGuard, session, manager, sessionId, close, ui] {
            if (!holder) return;
            if (holder->osUsername && holder->osUsername->value().trimmed().isEmpty()) {
                if (usernameGuard) usernameGuard->setErrorText(ui->tr(u"Empty Username"_qs));
                return;
            }
            // A field that was not asked for yields an empty string: the password-only dialog
            // calls login() with an empty OS username and OS password.
            const auto trimmed = [](const std::optional<Observable<QString>>& field) {
                return field ? field->value().trimmed() : QString();
            };
            const QString password = trimmed(holder->password);
            if (holder->password && password.isEmpty()) return; // stays open without a message
            // The login is started before the close and not awaited; its arguments are copied out
            // of the state here, and a failure is reported by detach() under the given prefix.
            if (session)
                detach(session->login(trimmed(holder->osUsername), trimmed(holder->osPassword), sessionId, password,
                                      holder->remember),
                       u"session_login: "_qs);
            // showLoading() does not dismiss other dialogs, so without this close the loading box
            // would be stacked on top of this one.
            close({});
            if (manager) showLoggingIn(manager);
        };
        // Closing the dialog alone would leave the connection waiting for credentials, so the
        // connection is closed as well.
        auto cancel = [close, ui] {
            close({});
            ui->closeConnection();
        };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Password Required"_qs, u"lock_outline"_qs, QColor::fromRgba(kPasswordIconColor));
        params.content = body;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}),
                          dialogButton(ui, u"OK"_qs, submit)};
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"connectDialog"_qs);
        // From here the dialog's destruction deletes the state.
        bindState(state, dialog);
        return dialog;
    };
    // Default options: neither back navigation nor a release on the mask closes the dialog, so the
    // user has to submit or cancel.
    manager->showDetached(builder);
}

} // namespace

QCoro::Task<> enterPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    return connectDialog(ffi, dialogManager, {.peerPassword = true});
}

QCoro::Task<> enterUserLoginDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    return connectDialog(ffi, dialogManager, {.osAccount = true, .osAccountDescTip = u"terminal-admin-login-tip"_qs});
}

// Both parts in one dialog: a single submit sends the OS account and the peer password together in
// one login() call.
QCoro::Task<> enterUserLoginAndPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    return connectDialog(ffi, dialogManager,
                         {.osAccount = true, .peerPassword = true, .osAccountDescTip = u"terminal-admin-login-tip"_qs});
}

// Shows the message with Cancel and Retry. Enter acts as Retry, because onSubmit is the same
// callback.
void wrongPasswordDialog(FFI* ffi, OverlayDialogManager* dialogManager, const QString& type, const QString& title,
                         const QString& text) {
    if (!dialogManager) return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    auto builder = [ui, session, manager, type, title, text](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close, ui] {
            close({});
            ui->closeConnection();
        };
        // Leaves this dialog open: enterPasswordDialog() first fetches the remember setting and
        // then dismisses everything, so the message stays until the new dialog replaces it.
        auto retry = [session, manager] {
            if (session && manager) detach(enterPasswordDialog(session, manager), u"[enterPasswordDialog] "_qs);
        };
        CustomAlertDialog::Params params;
        // The core often sends the title again as the text ("Wrong Password"): said once.
        params.content = msgboxContent(ui, type, title, text == title ? QString() : text);
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}),
                          dialogButton(ui, u"Retry"_qs, retry)};
        params.onSubmit = retry;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"wrongPasswordDialog"_qs);
        return dialog;
    };
    dialogManager->showDetached(builder);
}

namespace {
class TwoFaDialogState : public QObject {
public:
    Observable<QString> code;
    // Stays false when the session does not offer trusted devices, because the check box that sets
    // it is then not created.
    bool trust = false;
};
} // namespace

// Has no await of its own, so it runs to its end within the call, and the raw pointers stay usable
// until the builder's callbacks, which use the guarded copies.
QCoro::Task<> enter2FaDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    if (!ffi || !dialogManager || !ffi->context()) co_return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    const auto sessionId = ffi->sessionId();
    // Read before the dialog is built, because it decides whether the trust check box appears.
    const bool trustedDevices = ffi->context()->platformFFI().bind().sessionGetEnableTrustedDevices(sessionId);
    auto builder = [ui, session, manager, sessionId, trustedDevices](DialogClose close, QWidget*) -> QWidget* {
        auto state = new TwoFaDialogState;
        QPointer<TwoFaDialogState> holder = state;
        QVBoxLayout* column = nullptr;
        auto body = dialogColumn(column, kContentWidth);
        // Sends the trimmed code and the trust flag, then replaces this dialog with the loading
        // box in the same order as the connect dialog.
        auto submit = [holder, session, manager, sessionId, close] {
            if (!holder) return;
            if (session)
                detach(session->send2FA(sessionId, holder->code.value().trimmed(), holder->trust),
                       u"session_send2fa: "_qs);
            close({});
            if (manager) showLoggingIn(manager);
        };
        auto cancel = [close, ui] {
            close({});
            ui->closeConnection();
        };
        auto ok = dialogButton(ui, u"OK"_qs, submit);
        // The code starts empty, and the button is otherwise updated only when the code changes,
        // so the initial state has to be set here.
        ok->setEnabled(false);
        QPointer<QPushButton> okGuard = ok;
        auto field = new Dialog2FaField(ui, state->code, {}, ui->tr(u"Verification code"_qs));
        field->setObjectName(u"twoFaField"_qs);
        // Runs on each change and works both ways: deleting a character from a ready code can
        // disable the button again.
        QObject::connect(&state->code, &ObservableBase::changed, ok, [okGuard, holder] {
            if (okGuard && holder) okGuard->setEnabled(Dialog2FaField::isReady(holder->code.value()));
        });
        column->addWidget(field);
        if (trustedDevices) {
            auto trust = dialogCheckBox(ui, u"Trust this device"_qs, false, [holder](bool on) {
                if (holder) holder->trust = on;
            });
            trust->setObjectName(u"trustThisDevice"_qs);
            column->addWidget(trust);
        }
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"enter-2fa-title"_qs);
        params.content = body;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), ok};
        params.onSubmit = submit; // Enter sends whatever the field holds
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"twoFaDialog"_qs);
        // The callbacks hold only guarded pointers to the state, so this binding alone decides
        // when it is deleted.
        bindState(state, dialog);
        return dialog;
    };
    manager->showDetached(builder);
}
