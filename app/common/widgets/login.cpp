/*
 * Signs the user in by password or through a provider, with an email or two-factor code as a
 * possible second step, and signs the user out. loginDialog keeps a window to one login dialog and
 * shares its outcome with later callers; showLoginDialog builds that dialog around a
 * LoginDialogState. The coroutines change the state and then call refresh or rebuildProviders to
 * bring the widgets in line. Server replies pass through handleLoginResponse, which stores the
 * token, asks for a code or shows an error. Window and state are held by QPointer, because either
 * can be destroyed during a co_await.
 */
#include "login.h"

#include "common/my_theme.h"
#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "dialog_text_field.h"
#include "dialog_verification_code_field.h"
#include "field_focus.h"
#include "images.h"
#include "login_providers.h"
#include "models/model.h"
#include "models/user_model.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "password_widget.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "utils/async_turn.h"
#include "utils/http_service.h"
#include "window_context.h"
#include "window_ui.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Json = zelqs::Json;
using namespace std::chrono_literals;

struct LoginDialogStyle {
    static constexpr int kMinContentWidth = 400;
    static constexpr int kCodeContentWidth = 300;
    static constexpr int kLogoutContentWidth = 500;
    static constexpr int kSpacing = 10;
    static constexpr int kCloseSize = 28;
};

const QString kBadResponse = u"Failed, bad response from server"_qs;
const QString kBadTfaType = u"Failed, bad tfa type from server"_qs;

// Looked up anew on each call, so no caller has to keep the reference across a co_await. `context`
// must not be null.
UserModel& userModelOf(WindowContext* context) {
    return context->registry().find<FFI>().userModel();
}

// The shared outcome of the one login dialog of a window: later callers wait for it.
struct LoginOutcome {
    AsyncTurnEnd end;
    // Empty when the dialog ended without an answer. If `failure` is set, every caller gets that
    // exception rethrown and the result is not used.
    std::optional<bool> result;
    std::exception_ptr failure;
};
// Stays in the window's registry between logins. `outcome` is set only while a login is under way,
// which is how loginDialog tells the first caller from a later one. Waiting callers hold their own
// shared_ptr, so they can still read the result after this slot has been cleared.
struct PendingLoginDialog {
    std::shared_ptr<LoginOutcome> outcome;
};

// The failure text a login step shows: the server's translated error, or "Unknown Error: ..."
QString loginFailureText(WindowUi* ui, std::exception_ptr failure) {
    // Rethrowing gives the stored exception its type back, so that the handlers can tell a
    // RequestException from the rest.
    try {
        std::rethrow_exception(failure);
    } catch (const RequestException& error) {
        return ui->tr(error.error());
    } catch (...) {
        return u"Unknown Error: "_qs + currentExceptionText();
    }
}

// Adds this computer's ID and UUID to a request. If the window goes during the first wait it
// throws, as there is no core left to ask; the callers test the window again before showing a
// failure, so that text does not reach the user. After the second wait only the frame's own
// request is touched.
QCoro::Task<LoginRequest> deviceRequest(QPointer<WindowContext> window, LoginRequest request) {
    request.id = co_await window->core().mainGetMyId();
    if (!window) throw HttpException(u"The window was closed"_qs);
    request.uuid = co_await window->core().mainGetUuid();
    co_return request;
}

// The title's close button: a cross, white on red while hovered.
class TitleCloseButton : public QToolButton {
public:
    TitleCloseButton(WindowUi* ui, std::function<void()> onClose) : _ui(ui) {
        setObjectName(u"loginClose"_qs);
        setAccessibleName(ui ? ui->tr(u"Close"_qs) : u"Close"_qs);
        setFixedSize(LoginDialogStyle::kCloseSize, LoginDialogStyle::kCloseSize);
        setCursor(Qt::PointingHandCursor);
        // Keeps a click on the cross from taking the keyboard focus away from the input fields.
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        connect(this, &QToolButton::clicked, this, [onClose] { onClose(); });
        setHovered(false);
    }
    bool isHovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override {
        QToolButton::enterEvent(event);
        setHovered(true);
    }
    void leaveEvent(QEvent* event) override {
        QToolButton::leaveEvent(event);
        setHovered(false);
    }

private:
    // The colour is part of the rendered pixmap, so the cross has to be drawn again whenever the
    // hover state changes. The constructor calls this once to give the button its first icon and
    // style.
    void setHovered(bool hovered) {
        _hovered = hovered;
        const QColor cross = hovered ? QColor(Qt::white) : MyTheme::theme(_ui->brightness()).text;
        setIcon(QIcon(svgPixmap(u":/assets/icons/close.svg"_qs, QSize(18, 18), cross)));
        setStyleSheet(hovered ? u"QToolButton { background: #E53935; border: none; border-radius: 4px; }"_qs
                              : u"QToolButton { background: transparent; border: none; }"_qs);
    }

    WindowUi* _ui;
    bool _hovered = false;
};

// What one login dialog keeps while it is open; goes with the dialog's frame.
class LoginDialogState : public QObject {
public:
    // The input fields are built around these two observables, so the state must outlive the
    // fields. onLogin reads the typed text from here, not from the widgets.
    Observable<QString> userName;
    Observable<QString> password;
    std::optional<QString> userError;
    std::optional<QString> passwordError;
    bool passwordLoginRunning = false;
    // Owned by the frame of showLoginDialog, not by this state.
    QPointer<OidcAuthController> controller;
    QList<ConfigOP> options;
    std::optional<QString> optionsError;
    // Tells buildProviderArea whether to add the network tip: it is left out for a
    // RequestException and shown for other failures.
    bool optionsErrorIsRequest = false;
    bool optionsLoading = false;
    DialogClose close;

    QPointer<DialogTextField> userField;
    QPointer<PasswordWidget> passwordField;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> loginButton;
    QPointer<QWidget> providerArea;
    std::function<void()> rebuildProviders;

    QString currentOperation() const { return controller ? controller->currentOperation.value() : QString(); }
    // One operation at a time: password and provider logins share the controller's
    // currentOperation, so either one blocks the Login button. Both conditions must clear before
    // it is enabled again.
    bool canLogin() const { return currentOperation().isEmpty() && !passwordLoginRunning; }
    void setCurrentOperation(const QString& op) {
        if (controller) controller->currentOperation.set(op);
    }
    // Puts the cursor into the field the user must correct, its text selected for retyping.
    void focusField(DialogTextField* field) {
        if (!field) return;
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        field->lineEdit()->selectAll();
    }
    DialogTextField* passwordLineField() const { return passwordField ? passwordField->field() : nullptr; }
    // Redraws what depends on the state.
    void refresh() {
        // Can be called at any time and repeatedly: it writes the current values and skips widgets
        // that are gone. A changed error or running flag is not visible until this has run.
        if (userField) userField->setErrorText(userError);
        if (passwordField) passwordField->setErrorText(passwordError);
        if (progress) progress->setVisible(passwordLoginRunning);
        if (loginButton) loginButton->setEnabled(canLogin());
    }
};

QCoro::Task<> fetchLoginOptions(QPointer<WindowContext> window, QPointer<LoginDialogState> state) {
    if (!window || !state) co_return;
    // The old error stays in place until the answer arrives, and buildProviderArea relies on that.
    // On the first load there is no error, so the area stays hidden; on a retry there is one, so
    // the progress bar and a disabled Retry button appear.
    state->optionsLoading = true;
    if (state->rebuildProviders) state->rebuildProviders();
    std::exception_ptr failure;
    QList<ConfigOP> options;
    try {
        const auto entries = co_await userModelOf(window).queryOidcLoginOptions();
        for (const auto& entry : entries) {
            const QVariant name = entry.value(u"name"_qs);
            // An entry without a text name cannot be started: left out.
            if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) continue;
            // An icon that is not text is treated as absent, and the entry is kept: a provider
            // needs a name to be started, but not an icon.
            const QVariant icon = entry.value(u"icon"_qs);
            options.append({name.toString(), icon.typeId() == QMetaType::QString ? std::optional(icon.toString())
                                                                                  : std::nullopt});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the state matters here; buildProviderArea tests the window itself.
    if (!state) co_return;
    if (failure) {
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const RequestException& error) {
            text = error.text();
            state->optionsErrorIsRequest = true;
        } catch (...) {
            text = currentExceptionText();
            state->optionsErrorIsRequest = false;
        }
        qvLog(u"queryOidcLoginOptions failed: "_qs + logText(text));
        state->optionsError = text;
    } else {
        state->options = options;
        state->optionsError.reset();
    }
    state->optionsLoading = false;
    if (state->rebuildProviders) state->rebuildProviders();
}

// Acts on a login reply by its type. `close`, when given, closes the login dialog.
QCoro::Task<> handleLoginResponse(QPointer<WindowContext> window, QPointer<LoginDialogState> state,
                                  LoginResponse reply, bool storeToken, DialogClose close) {
    if (!window) co_return;
    // A reply without a type becomes an empty string, matches neither branch below and ends as a
    // bad response.
    const QString type = reply.type.value_or(QString());
    if (type == kLoginResponseAccessToken) {
        if (!reply.accessToken) co_return;
        // True for a password login, whose token has to be written here. onProviderAuthBody passes
        // false, because the core already holds the token of a provider login.
        if (storeToken) {
            co_await window->core().mainSetLocalOption(u"access_token"_qs, *reply.accessToken);
            if (!window) co_return;
            // "{}" is written when the reply names no user, so that the user_info of an earlier
            // login does not remain beside the new token.
            const QString user =
                reply.user ? QString::fromStdString(reply.user->toJson().dump()) : u"{}"_qs;
            co_await window->core().mainSetLocalOption(u"user_info"_qs, user);
        }
        if (close) close(true);
        co_return;
    }
    if (type == u"email_check"_qs) {
        // Two kinds of code arrive under the one reply type "email_check". A missing tfaType means
        // the emailed code, "tfa_check" a two-factor code; other values are refused, since there
        // is no field to ask for them.
        const QString tfaType = reply.tfaType.value_or(u"email_check"_qs);
        if (tfaType != u"email_check"_qs && tfaType != u"tfa_check"_qs) {
            if (state) {
                state->passwordError = kBadTfaType;
                state->refresh();
            }
            co_return;
        }
        // Stops the progress bar while the user looks up the code. The current operation stays
        // set, as onLogin is still waiting for this function.
        if (state) {
            state->passwordLoginRunning = false;
            state->refresh();
        }
        const bool isEmailCode = tfaType == u"email_check"_qs;
        // Waits until the code dialog has ended. Only a confirmed `true` closes the login dialog;
        // after a cancel the result is empty and the login dialog stays open for another attempt.
        const auto verified = co_await verificationCodeDialog(window, reply.user, reply.secret, isEmailCode);
        if (verified == true && close) close(false);
        co_return;
    }
    if (state) {
        state->passwordError = kBadResponse;
        state->refresh();
    }
}

// Reached from both the Login button and the dialog's submit action. The canLogin test turns away
// a second call while a login is running, whichever way it came.
QCoro::Task<> onLogin(QPointer<WindowContext> window, QPointer<LoginDialogState> state) {
    if (!window || !state || !state->canLogin()) co_return;
    // The checks stop at the first empty field, so with both empty only the user name is marked
    // and gets the cursor.
    if (state->userName.value().isEmpty()) {
        state->userError = window->ui()->tr(u"Username missed"_qs);
        state->refresh();
        state->focusField(state->userField);
        co_return;
    }
    if (state->password.value().isEmpty()) {
        state->passwordError = window->ui()->tr(u"Password missed"_qs);
        state->refresh();
        state->focusField(state->passwordLineField());
        co_return;
    }
    // Set before the first co_await, so that nothing can start another login during the wait.
    state->setCurrentOperation(kPasswordLoginOperation);
    state->passwordLoginRunning = true;
    state->refresh();
    std::exception_ptr failure;
    try {
        // The whole exchange is inside the try, including the code dialog opened by
        // handleLoginResponse, so a failure at any step ends up as the error under the password
        // field.
        LoginRequest request{.username = state->userName.value(), .password = state->password.value(),
                             .type = kLoginTypeAccount};
        request = co_await deviceRequest(window, request);
        // A dialog closed during the request takes its state with it. The reply is then dropped
        // before handleLoginResponse could store its token.
        if (!window || !state) co_return;
        const LoginResponse reply = co_await userModelOf(window).login(request);
        if (!window || !state) co_return;
        co_await handleLoginResponse(window, state, reply, true, state->close);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!window || !state) co_return;
    if (failure) state->passwordError = loginFailureText(window->ui(), failure);
    // Clearing the operation makes the controller's observable call refresh, but the button stays
    // disabled because passwordLoginRunning is still true. Only the refresh after both are cleared
    // enables it.
    state->setCurrentOperation(QString());
    state->passwordLoginRunning = false;
    state->refresh();
    // Refused, by a failure or by the server's answer: the password is retyped.
    if (failure || state->passwordError) state->focusField(state->passwordLineField());
}

// A finished provider login hands over the server's login reply. One that cannot be read is no
// login: the dialog stays and says so (its text is not logged, it carries the token).
QCoro::Task<> onProviderAuthBody(QPointer<WindowContext> window, QPointer<LoginDialogState> state, Json body) {
    if (!window || !state) co_return;
    // A handler cannot contain a co_await, so a failed parse only leaves this empty, and the
    // clean-up that has to wait for the core happens after the catch.
    std::optional<LoginResponse> reply;
    try {
        reply = userModelOf(window).getLoginResponseFromAuthBody(body);
    } catch (const std::exception& error) {
        qvLog(u"Failed to parse oidc login body: "_qs + logText(decodeErrorText(error)));
    }
    if (!reply) {
        state->passwordError = kBadResponse;
        state->refresh();
        // The core keeps a provider login's token: without a readable reply it is no login.
        co_await window->core().mainSetLocalOption(u"access_token"_qs, QString());
        co_return;
    }
    // The login dialog is closed before the reply is acted on, hence the null state and the empty
    // close in the next call. An access token needs no further work there, while a reply that asks
    // for a code opens the code dialog on its own.
    if (state->close) state->close(true);
    co_await handleLoginResponse(window, nullptr, *reply, false, {});
}

QWidget* titleRow(WindowUi* ui, std::function<void()> onClose) {
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto title = new QLabel(ui->tr(u"Login"_qs));
    title->setObjectName(u"loginTitle"_qs);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 1);
    layout->addWidget(new TitleCloseButton(ui, std::move(onClose)), 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QLabel* iconLabel(const WindowUi* ui, const QString& name) {
    auto icon = new QLabel;
    icon->setPixmap(svgPixmap(u":/assets/icons/%1.svg"_qs.arg(name), QSize(DialogFieldStyle::kIconSize,
                                                                           DialogFieldStyle::kIconSize),
                              MyTheme::theme(ui->brightness()).text));
    return icon;
}

// Rebuilds the provider area from the state. Without an error it shows the provider buttons, or
// hides when there are none; with an error it shows Retry, along with either a progress bar or the
// message. It runs again at the start and the end of every fetch.
void buildProviderArea(QPointer<WindowContext> window, QPointer<LoginDialogState> state) {
    if (!window || !state || !state->providerArea) return;
    WindowUi* ui = window->ui();
    QWidget* area = state->providerArea;
    // Relies on showLoginDialog giving this area a QVBoxLayout; another layout type there would
    // make the cast invalid.
    auto* layout = static_cast<QVBoxLayout*>(area->layout());
    // takeAt hands over the item but not its widget, so both are freed here. The widget has to go
    // by deleteLater: a click on Retry starts the fetch, which rebuilds this area while that
    // button's click handler is still running.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (!state->optionsError) {
        area->setVisible(!state->options.isEmpty());
        if (state->options.isEmpty()) return;
        auto orLabel = new QLabel(ui->tr(u"or"_qs));
        orLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(orLabel);
        auto onAuthBody = [window, state](Json body) { return onProviderAuthBody(window, state, std::move(body)); };
        layout->addWidget(loginWidgetOP(window, state->options, state->controller, onAuthBody), 0, Qt::AlignHCenter);
        return;
    }
    area->setVisible(true);
    if (state->optionsLoading) {
        auto bar = dialogProgressBar();
        bar->setVisible(true);
        layout->addWidget(bar);
    } else if (!state->optionsErrorIsRequest) {
        auto tip = dialogTip(ui, u"network_error_tip"_qs);
        tip->setObjectName(u"loginOptionsNetworkTip"_qs);
        tip->setAlignment(Qt::AlignCenter);
        layout->addWidget(tip);
    }
    auto retry = dialogButton(ui, u"Retry"_qs, [window, state] {
        detach(fetchLoginOptions(window, state), u"queryOidcLoginOptions: "_qs);
    });
    retry->setObjectName(u"loginOptionsRetry"_qs);
    retry->setEnabled(!state->optionsLoading);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    if (!state->optionsLoading) {
        auto error = new QLabel(*state->optionsError);
        error->setObjectName(u"loginOptionsError"_qs);
        // Plain text keeps markup in the message from being interpreted.
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setAlignment(Qt::AlignCenter);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error->setStyleSheet(u"color: %1;"_qs.arg(MyTheme::theme(ui->brightness()).error.name()));
        layout->addWidget(error);
    }
}

// Shows the dialog, waits for its result and then updates the other models. `window` must not be
// null on entry, as it is used before the first test.
QCoro::Task<std::optional<bool>> showLoginDialog(QPointer<WindowContext> window) {
    WindowUi* ui = window->ui();
    const auto stored = userModelOf(window).getLocalUserInfo();
    QString storedName;
    // The stored user info is JSON, so the name is taken only if it is present and a string;
    // otherwise the field starts empty.
    if (stored && stored->contains("name") && (*stored)["name"].is_string())
        storedName = QString::fromStdString((*stored)["name"].get<std::string>());
    // Held by this frame, so the controller lives as long as the dialog. The dialog gets only a
    // guarded pointer to it.
    auto controller = std::make_unique<OidcAuthController>(window);
    QPointer<OidcAuthController> controllerRef = controller.get();

    // Named: a temporary callable inside a co_await expression is not safe with this compiler.
    const DialogBuilder builder = [window, ui, storedName, controllerRef](DialogClose close, QWidget*) -> QWidget* {
            auto state = new LoginDialogState;
            QPointer<LoginDialogState> holder = state;
            state->controller = controllerRef;
            // Set before the change handlers are connected further down, so filling in the stored
            // name does not count as typing.
            state->userName.set(storedName);
            state->close = close;

            auto body = new QWidget;
            auto layout = new QVBoxLayout(body);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(LoginDialogStyle::kSpacing);
            reserveContentWidth(layout, LoginDialogStyle::kMinContentWidth);

            auto userField = new DialogTextField(
                state->userName, {.title = ui->tr(u"Username"_qs), .prefixIcon = iconLabel(ui, u"person"_qs)});
            userField->setObjectName(u"loginUserName"_qs);
            userField->counterLabel()->setVisible(false);
            layout->addWidget(userField);
            auto passwordField = new PasswordWidget(ui, state->password, {.autoFocus = false});
            passwordField->setObjectName(u"loginPassword"_qs);
            layout->addWidget(passwordField);
            auto progress = dialogProgressBar();
            layout->addWidget(progress);

            auto login = dialogButton(ui, u"Login"_qs, [window, holder] {
                detach(onLogin(window, holder), u"login: "_qs);
            });
            login->setObjectName(u"loginButton"_qs);
            layout->addWidget(login, 0, Qt::AlignHCenter);

            auto providers = new QWidget;
            providers->setObjectName(u"loginProviders"_qs);
            auto providerLayout = new QVBoxLayout(providers);
            providerLayout->setContentsMargins(0, 0, 0, 0);
            providerLayout->setSpacing(LoginDialogStyle::kSpacing);
            providers->setVisible(false);
            layout->addWidget(providers);

            state->userField = userField;
            state->passwordField = passwordField;
            state->progress = progress;
            state->loginButton = login;
            state->providerArea = providers;
            state->rebuildProviders = [window, holder] { buildProviderArea(window, holder); };

            // Typing in a field clears only that field's error.
            QObject::connect(&state->userName, &ObservableBase::changed, state, [holder] {
                if (!holder || !holder->userError) return;
                holder->userError.reset();
                holder->refresh();
            });
            QObject::connect(&state->password, &ObservableBase::changed, state, [holder] {
                if (!holder || !holder->passwordError) return;
                holder->passwordError.reset();
                holder->refresh();
            });
            // A provider login changes only the controller, so this connection is what makes the
            // Login button follow it.
            if (controllerRef)
                QObject::connect(&controllerRef->currentOperation, &ObservableBase::changed, state,
                                 [holder] { if (holder) holder->refresh(); });

            auto submit = [window, holder] { detach(onLogin(window, holder), u"login: "_qs); };
            // Used for both the cross and the dialog's cancel action. It does not stop a request
            // that is under way; onLogin finds out from the missing state.
            auto cancel = [holder, close] {
                if (holder) holder->passwordLoginRunning = false;
                close(false);
            };
            CustomAlertDialog::Params params;
            params.title = titleRow(ui, cancel);
            params.content = body;
            params.maxWidth = LoginDialogStyle::kMinContentWidth;
            params.onSubmit = submit;
            params.onCancel = cancel;
            auto dialog = new CustomAlertDialog(std::move(params));
            dialog->setProperty(kDialogNameProperty, u"loginDialog"_qs);
            // The state has no parent and is freed through this connection. `destroyed` is emitted
            // before the dialog's children are deleted, so deleting the state directly would take
            // the observables away from fields that still exist; deleteLater waits until they are
            // gone.
            QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
            state->refresh();
            // The dialog shows at once; the providers follow when the server has answered.
            QTimer::singleShot(0, state, [window, holder] {
                detach(fetchLoginOptions(window, holder), u"queryOidcLoginOptions: "_qs);
            });
            return dialog;
        };
    const QVariant result = co_await ui->dialogManager()->show(builder);
    // Awaited before this frame ends, because the frame's end destroys the controller.
    co_await controller->close();
    std::optional<bool> outcome;
    // An invalid QVariant leaves the outcome empty and skips the update of the other models. A
    // plain false is still an outcome, so the update runs for false as well as for true.
    if (result.isValid()) outcome = result.toBool();
    if (outcome && window) co_await userModelOf(window).updateOtherModels();
    co_return outcome;
}

// Sends the code as a second login request. `guard` stands for the dialog: once it is gone,
// nothing more is shown or closed. `show` starts by clearing the old error and turning the
// progress bar on.
QCoro::Task<> onVerify(QPointer<WindowContext> window, QObject* guard, QString code,
                       std::optional<UserPayload> user, std::optional<QString> secret, bool isEmailCode,
                       std::function<void(std::optional<QString> error, bool running)> show, DialogClose close) {
    QPointer<QObject> alive = guard;
    show(std::nullopt, true);
    std::optional<QString> error;
    std::exception_ptr failure;
    try {
        // A two-factor code goes into both code fields, an emailed one into verificationCode
        // alone. With "123456" and isEmailCode false, verificationCode and tfaCode are both
        // "123456"; with isEmailCode true, tfaCode stays empty. The secret from the first reply is
        // sent back unchanged.
        LoginRequest request{.username = user ? std::optional(user->name) : std::nullopt,
                             .type = kLoginTypeEmailCode,
                             .verificationCode = code,
                             .tfaCode = isEmailCode ? std::nullopt : std::optional(code),
                             .secret = secret};
        request = co_await deviceRequest(window, request);
        if (!window || !alive) co_return;
        const LoginResponse reply = co_await userModelOf(window).login(request);
        if (!window || !alive) co_return;
        // A reply without a type compares unequal as well and is shown as a bad response.
        if (reply.type == kLoginResponseAccessToken) {
            if (reply.accessToken) {
                co_await window->core().mainSetLocalOption(u"access_token"_qs, *reply.accessToken);
                if (!alive) co_return;
                close(true);
                co_return;
            }
        } else {
            error = kBadResponse;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!window || !alive) co_return;
    if (failure) error = loginFailureText(window->ui(), failure);
    show(error, false);
}

} // namespace

// The first caller opens the dialog, and calls made while it is open wait for the same outcome. No
// window gives an empty result.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext* context) {
    QPointer<WindowContext> window = context;
    if (!window) co_return std::nullopt;
    auto& registry = window->registry();
    auto* pending = registry.findOrNull<PendingLoginDialog>();
    if (!pending) pending = &registry.put(std::make_unique<PendingLoginDialog>());
    if (auto outcome = pending->outcome) {
        // `outcome` is a local shared_ptr, so it is still valid after the first caller has cleared
        // the slot and even if the window has gone.
        co_await AsyncTurn::waitFor(outcome->end.turn);
        if (outcome->failure) std::rethrow_exception(outcome->failure);
        co_return outcome->result;
    }
    auto outcome = std::make_shared<LoginOutcome>();
    // Published before the first co_await. A call that came while the dialog was open would
    // otherwise find the slot empty and open a second one.
    pending->outcome = outcome;
    try {
        outcome->result = co_await showLoginDialog(window);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    // The registry is searched again because the window may have gone during the wait, and
    // `pending` with it. The comparison makes sure that only the outcome set by this call is
    // cleared.
    if (window)
        if (auto* still = window->registry().findOrNull<PendingLoginDialog>(); still && still->outcome == outcome)
            still->outcome.reset();
    // Comes after the slot is cleared, so a woken caller that asks again gets a new dialog and not
    // the finished outcome. It is reached after a failure too, because the exception was stored
    // above; without it the waiting callers would not be woken.
    outcome->end.turn->end();
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    co_return outcome->result;
}

// Asks for the second-step code. The result is true once onVerify has stored a token and empty
// after a cancel.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext* context, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCode) {
    QPointer<WindowContext> window = context;
    if (!window) co_return std::nullopt;
    WindowUi* ui = window->ui();
    const DialogBuilder builder = [window, ui, user, secret, isEmailCode](DialogClose close, QWidget*) -> QWidget* {
        auto guard = new QObject;
        // The inputs live with `guard`, which goes only after the dialog and its fields.
        QPointer<Observable<QString>> code = new Observable<QString>(QString(), guard);
        auto body = new QWidget;
        auto layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(LoginDialogStyle::kSpacing);
        reserveContentWidth(layout, LoginDialogStyle::kCodeContentWidth);
        auto email = new Observable<QString>(user ? user->email : QString(), guard);
        // The address is shown only as a reminder of where the code went, so the field is
        // read-only and is left out when there is no address.
        if (isEmailCode && user && !user->email.isEmpty()) {
            auto field = new DialogTextField(*email, {.title = u"Email"_qs, .prefixIcon = iconLabel(ui, u"info_outlined"_qs)});
            field->setObjectName(u"verificationEmail"_qs);
            field->lineEdit()->setReadOnly(true);
            field->counterLabel()->setVisible(false);
            layout->addWidget(field);
        }
        auto progress = dialogProgressBar();
        QPointer<QPushButton> verify;
        QPointer<DialogVerificationCodeField> field;
        // An emailed code must have exactly kCodeLength characters, while a two-factor code is
        // judged by Dialog2FaField::isReady. The same test enables the Verify button and guards
        // submit.
        auto isComplete = [code, isEmailCode] {
            const QString text = code ? code->value() : QString();
            return isEmailCode ? text.size() == DialogEmailCodeField::kCodeLength : Dialog2FaField::isReady(text);
        };
        // Shows a verification's error and progress; set once the widgets exist.
        auto state = std::make_shared<std::function<void(std::optional<QString>, bool)>>();
        // Handed to the code field's constructor, so it has to exist before the field does. That
        // is why it reaches the error display through `state`, which is filled in later and read
        // only at the time of a submit.
        auto submit = [window, guard, code, user, secret, isEmailCode, state, close, isComplete] {
            if (!isComplete()) return;
            detach(onVerify(window, guard, code->value(), user, secret, isEmailCode, *state, close), u"verify: "_qs);
        };
        DialogVerificationCodeField* codeField = nullptr;
        if (isEmailCode)
            codeField = new DialogEmailCodeField(ui, *code, {}, submit);
        else
            codeField = new Dialog2FaField(ui, *code, {}, std::nullopt, std::nullopt, submit);
        codeField->setObjectName(u"verificationCode"_qs);
        field = codeField;
        layout->addWidget(codeField);
        layout->addWidget(progress);
        auto cancel = [close] { close({}); };
        auto cancelButton = dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true});
        verify = dialogButton(ui, u"Verify"_qs, submit);
        verify->setObjectName(u"verificationVerify"_qs);
        verify->setEnabled(false);
        *state = [field, progress = QPointer<QProgressBar>(progress)](std::optional<QString> error, bool isRunning) {
            if (progress) progress->setVisible(isRunning);
            if (field) field->setErrorText(error);
        };
        // Connected after `verify` and `field` are assigned: the lambda copies both pointers, and
        // an earlier copy would stay null. Each change of the code also removes the error of the
        // previous attempt.
        QObject::connect(code.data(), &ObservableBase::changed, guard, [verify, field, isComplete] {
            if (verify) verify->setEnabled(isComplete());
            if (field) field->setErrorText(std::nullopt);
        });
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Verification code"_qs, u"shield"_qs, MyTheme::theme(ui->brightness()).text);
        params.content = body;
        params.actions = {cancelButton, verify};
        params.maxWidth = LoginDialogStyle::kCodeContentWidth;
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"verificationCodeDialog"_qs);
        QObject::connect(dialog, &QObject::destroyed, guard, &QObject::deleteLater);
        requestFocusSoon(dialog, codeField->field()->lineEdit());
        return dialog;
    };
    const QVariant result = co_await ui->dialogManager()->show(builder);
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toBool();
}

void logOutConfirmDialog(WindowContext* context) {
    QPointer<WindowContext> window = context;
    if (!window) return;
    WindowUi* ui = window->ui();
    ui->dialogManager()->showDetached([window, ui](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialogDescription(ui, u"logout_tip"_qs));
        // The dialog closes first and does not wait for the logout, which runs on as a detached
        // task. The window is tested at the click, as the user model is reached through it.
        auto submit = [window, close] {
            close({});
            if (window) detach(userModelOf(window).logOut(), u"logOut: "_qs);
        };
        auto cancel = [close] { close({}); };
        CustomAlertDialog::Params params;
        params.content = body;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), dialogButton(ui, u"OK"_qs, submit)};
        params.maxWidth = LoginDialogStyle::kLogoutContentWidth;
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"logOutConfirmDialog"_qs);
        return dialog;
    });
}
