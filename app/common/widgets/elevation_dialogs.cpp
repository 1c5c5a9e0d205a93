/*
 * Leads a user through gaining higher rights in a session: a notice offers to wait or to request
 * them, a form collects the method and credentials, a notice asks to wait, and an error box can
 * lead back to the form. Each function hands the dialog manager a builder, run with a close
 * callback, and a tag made from the session id. The tags also carry state, since the first notice
 * stays away while the form or the wait notice is open. Buttons can be pressed after the window or
 * manager is gone, so the lambdas hold both through QPointer.
 */
#include "elevation_dialogs.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "dialog_text_field.h"
#include "msg_box.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "password_widget.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// showOnBlockDialog() looks up both suffixes to learn that a request is under way. The dialogs
// must be shown under these same tags, or the block notice would open over them.
const QString kRequestElevationSuffix = u"-request-elevation"_qs;
const QString kWaitUacSuffix = u"-wait-uac"_qs;
constexpr int kNoteFontPx = 12;
constexpr int kContentWidth = 420;

// What the request form gathers until it is submitted. Being a QObject lets the form's lambdas
// watch it through QPointer and do nothing once it is deleted.
class ElevationRequestState : public QObject {
public:
    Observable<QString> username;
    Observable<QString> password;
    QString method; // "" asks the remote user; "logon" sends an administrator's credentials
};

} // namespace

// Does nothing while the request form or the wait notice of the same session is open. Dialogs of
// another session do not count, as the tag includes the session id.
void showOnBlockDialog(WindowContext* context, const QUuid& sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    // The user is already asking for elevation.
    if (dialogManager->existing(sessionDialogTag(sessionId, kWaitUacSuffix)) ||
        dialogManager->existing(sessionDialogTag(sessionId, kRequestElevationSuffix)))
        return;
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    QPointer<OverlayDialogManager> manager = dialogManager;
    // A type containing "uac" puts the tip on the next line, while any other type leaves a blank
    // line between the text and the tip. Both parts are translated before they are joined.
    const QString shown = ui->tr(text) + (type.contains(u"uac"_qs) ? u"\n"_qs : u"\n\n"_qs) +
                          ui->tr(u"request_elevation_tip"_qs);
    auto builder = [ui, window, manager, sessionId, type, title, shown](DialogClose close, QWidget*) -> QWidget* {
        auto wait = [close] { close({}); };
        // Closes this notice before opening the form. A window that is gone is passed on as null,
        // and the form's submit checks for it.
        auto request = [close, window, manager, sessionId] {
            close({});
            if (manager) showRequestElevationDialog(window, sessionId, manager);
        };
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, title, shown);
        params.actions = {dialogButton(ui, u"Wait"_qs, wait, {.isOutline = true}),
                          dialogButton(ui, u"Request Elevation"_qs, request)};
        // Submitting or cancelling the dialog without its buttons takes the same two paths as
        // "Request Elevation" and "Wait".
        params.onSubmit = request;
        params.onCancel = wait;
        return new CustomAlertDialog(std::move(params));
    };
    dialogManager->showDetached(builder, {.tag = sessionDialogTag(sessionId, u"-"_qs + type)});
}

// Opens the form for one of two methods: asking the remote user, or sending an administrator's
// credentials. Both end in the wait notice.
void showRequestElevationDialog(WindowContext* context, const QUuid& sessionId, OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    // Clears all dialogs of this manager, so that the form does not stack on the notice or error
    // box that led to it.
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    QPointer<OverlayDialogManager> manager = dialogManager;
    auto builder = [ui, window, manager, sessionId](DialogClose close, QWidget*) -> QWidget* {
        // Made anew for each build of the dialog and without a parent. It is handed to
        // okCancelDialog() at the end, and the lambdas only watch it through `holder`.
        auto state = new ElevationRequestState;
        QPointer<ElevationRequestState> holder = state;
        QVBoxLayout* column = nullptr;
        auto body = dialogColumn(column, kContentWidth);
        auto group = new QButtonGroup(body);
        auto ask = new QRadioButton(ui->tr(u"Ask the remote user for authentication"_qs));
        ask->setObjectName(u"methodAsk"_qs);
        // Agrees with the empty `method` of a new state and with the hidden credentials below. The
        // toggle handler has not run at this point, so the three must match by hand.
        ask->setChecked(true);
        auto note = dialogDescription(ui, u"Choose this if the remote account is administrator"_qs, kNoteFontPx);
        note->setContentsMargins(24, 0, 0, 0);
        auto logon = new QRadioButton(ui->tr(u"Transmit the username and password of administrator"_qs));
        logon->setObjectName(u"methodLogon"_qs);
        group->addButton(ask);
        group->addButton(logon);
        column->addWidget(ask);
        column->addWidget(note);
        column->addWidget(logon);

        auto credentials = new QWidget;
        auto credentialsColumn = new QVBoxLayout(credentials);
        credentialsColumn->setContentsMargins(0, 0, 0, 0);
        credentialsColumn->addWidget(dialogDescription(ui, u"still_click_uac_tip"_qs, kNoteFontPx));
        auto username = new DialogTextField(state->username, {.title = ui->tr(u"Username"_qs),
                                                              .hintText = ui->tr(u"elevation_username_tip"_qs)});
        username->setObjectName(u"elevationUsername"_qs);
        auto password = new PasswordWidget(ui, state->password, {});
        password->setObjectName(u"elevationPassword"_qs);
        credentialsColumn->addWidget(username);
        credentialsColumn->addWidget(password);
        credentials->setVisible(false);
        column->addWidget(credentials);
        QPointer<QWidget> credentialsGuard = credentials;
        // The group is exclusive, so picking either button toggles `logon`. This one handler
        // therefore covers both directions and keeps `method` and the visible fields in step.
        QObject::connect(logon, &QRadioButton::toggled, credentials, [holder, credentialsGuard](bool on) {
            if (!holder || !credentialsGuard) return;
            holder->method = on ? u"logon"_qs : QString();
            credentialsGuard->setVisible(on);
        });

        QPointer<DialogTextField> usernameGuard = username;
        QPointer<PasswordWidget> passwordGuard = password;
        // Sends the request for the chosen method. An empty field returns before close(), so the
        // form stays open with the error under that field. The user name is checked first, so one
        // error is set at a time.
        auto submit = [holder, usernameGuard, passwordGuard, window, manager, sessionId, close, ui] {
            if (!holder || !window) return;
            auto& bind = window->platformFFI().bind();
            if (holder->method == u"logon"_qs) {
                // Taken as typed: an administrator's name may carry blanks.
                if (holder->username.value().isEmpty()) {
                    if (usernameGuard) usernameGuard->setErrorText(ui->tr(u"Empty Username"_qs));
                    return;
                }
                if (holder->password.value().isEmpty()) {
                    if (passwordGuard) passwordGuard->setErrorText(ui->tr(u"Empty Password"_qs));
                    return;
                }
                detach(bind.sessionElevateWithLogon(sessionId, holder->username.value(), holder->password.value()),
                       u"session_elevate_with_logon: "_qs);
            } else {
                detach(bind.sessionElevateDirect(sessionId), u"session_elevate_direct: "_qs);
            }
            // Both methods get here without looking at the outcome of the request. The form closes
            // first, and then the wait notice takes its place.
            close({});
            if (manager) showWaitUacDialog(sessionId, manager, u"wait-uac"_qs);
        };
        auto cancel = [close] { close({}); };
        return okCancelDialog(ui, dialogTitle(ui, u"Request Elevation"_qs), body, submit, cancel, u"requestElevationDialog"_qs, state);
    };
    dialogManager->showDetached(builder, {.tag = sessionDialogTag(sessionId, kRequestElevationSuffix)});
}

// Shows a notice whose one button merely closes it. `type` affects the content alone: the tag is
// fixed, so that showOnBlockDialog() finds this dialog whatever the type is.
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager* dialogManager, const QString& type) {
    if (!dialogManager) return;
    dialogManager->dismissAll();
    WindowUi* ui = dialogManager->ui();
    auto builder = [ui, type](DialogClose close, QWidget*) -> QWidget* {
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, u"Wait"_qs, u"wait_accept_uac_tip"_qs);
        params.actions = {dialogButton(ui, u"OK"_qs, [close] { close({}); })};
        return new CustomAlertDialog(std::move(params));
    };
    dialogManager->showDetached(builder, {.tag = sessionDialogTag(sessionId, kWaitUacSuffix)});
}

// Shows a failed request. Retry closes the box and starts again with an empty form, because the
// form builds a new state each time.
void showElevationError(WindowContext* context, const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager* dialogManager) {
    if (!dialogManager) return;
    WindowUi* ui = dialogManager->ui();
    QPointer<WindowContext> window = context;
    QPointer<OverlayDialogManager> manager = dialogManager;
    auto builder = [ui, window, manager, sessionId, type, title, text](DialogClose close, QWidget*) -> QWidget* {
        auto cancel = [close] { close({}); };
        auto retry = [close, window, manager, sessionId] {
            close({});
            if (manager) showRequestElevationDialog(window, sessionId, manager);
        };
        CustomAlertDialog::Params params;
        params.content = msgboxContent(ui, type, title, text);
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        // Compared with the text as passed in, before translation, so the button's presence does
        // not depend on the user's language.
        if (text != u"No permission"_qs) params.actions << dialogButton(ui, u"Retry"_qs, retry);
        params.onSubmit = retry;
        params.onCancel = cancel;
        return new CustomAlertDialog(std::move(params));
    };
    dialogManager->showDetached(builder, {.tag = sessionDialogTag(sessionId, u"-"_qs + type)});
}
