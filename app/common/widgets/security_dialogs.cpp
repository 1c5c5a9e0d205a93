/*
 * Builds the dialogs for the unlock PIN, two-factor enrolment and the bot token, and a plain
 * confirmation. The public functions hand showDetached a builder, which joins the content, a
 * submit action and, for all but the confirmation, a state object shared by the callbacks. PIN
 * checks finish inside submit; code and token checks run as detached coroutines that look again,
 * after waiting, whether window and state still exist. A refused entry shows its message in the
 * open dialog; an accepted one runs the caller's callback and then closes.
 */
#include "security_dialogs.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "field_focus.h"
#include "dialog_text_field.h"
#include "dialog_verification_code_field.h"
#include "models/platform_model.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "password_widget.h"
#include "qr_code.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kContentWidth = 400;
constexpr int kQrSide = 160;
constexpr int kSmallFontPx = 12;
constexpr int kConfirmFontPx = 15;
constexpr int kPartGap = 8;

// Empty text hides the label, so showError(error, {}) clears an earlier message.
void showError(QLabel* error, const QString& text) {
    if (!error) return;
    error->setText(text);
    error->setVisible(!text.isEmpty());
}

// What the PIN dialogs keep while they are open.
class PinState : public QObject {
public:
    Observable<QString> pin;
    Observable<QString> confirmation;
};

QWidget* buildChangePinDialog(QPointer<WindowContext> window, QString currentPin, std::function<void()> callback,
                              DialogClose close) {
    WindowUi* ui = window->ui();
    // The minimum is taken in 64 bits, so a huge limit from the core cannot overflow the int:
    // 5000000000 gives 32767, while 100 stays 100.
    const int maxLength = int(qMin<std::uint64_t>(window->core().mainMaxEncryptLen(), 32767));
    auto state = new PinState;
    state->pin.set(currentPin);
    state->confirmation.set(currentPin);
    QVBoxLayout* layout = nullptr;
    auto body = dialogColumn(layout, kContentWidth, kPartGap);
    auto pinField = new DialogTextField(state->pin, {.title = ui->tr(u"PIN"_qs), .obscureText = true,
                                                     .maxLength = maxLength});
    pinField->setObjectName(u"pinField"_qs);
    pinField->counterLabel()->setVisible(false);
    auto confirmField = new DialogTextField(
        state->confirmation, {.title = ui->tr(u"Confirmation"_qs), .obscureText = true, .maxLength = maxLength});
    confirmField->setObjectName(u"pinConfirmationField"_qs);
    confirmField->counterLabel()->setVisible(false);
    layout->addWidget(pinField);
    layout->addWidget(confirmField);

    // The submit callback may outlive the widgets, so it holds guarded pointers and does nothing
    // once one is null.
    QPointer<PinState> holder = state;
    QPointer<DialogTextField> first = pinField;
    QPointer<DialogTextField> second = confirmField;
    auto submit = [holder, first, second, window, ui, callback, close] {
        if (!holder || !window || !first || !second) return;
        first->setErrorText(std::nullopt);
        second->setErrorText(std::nullopt);
        // Outer spaces are dropped on both sides, so " 12" and "12 " match, and the core gets
        // "12". Two empty fields match as well, and the empty PIN goes to the core like any other.
        const QString pin = holder->pin.value().trimmed();
        if (pin != holder->confirmation.value().trimmed()) {
            second->setErrorText(ui->tr(u"The confirmation is not identical."_qs));
            return;
        }
        const QString reply = window->core().mainSetUnlockPin(pin);
        // An empty reply means success; other text is a message for the first field, and the
        // dialog stays open for another try.
        if (!reply.isEmpty()) {
            first->setErrorText(ui->tr(reply));
            return;
        }
        if (callback) callback();
        close({});
    };
    return okCancelDialog(ui, dialogTitle(ui, u"Set PIN"_qs), body, submit, [close] { close({}); },
                          u"changeUnlockPinDialog"_qs, state);
}

QWidget* buildCheckPinDialog(WindowUi* ui, QString expected, std::function<void()> callback, DialogClose close) {
    auto state = new PinState;
    QVBoxLayout* layout = nullptr;
    auto body = dialogColumn(layout, kContentWidth, kPartGap);
    auto field = new PasswordWidget(ui, state->pin, {.autoFocus = true, .title = u"PIN"_qs, .hintText = u""_qs});
    field->setObjectName(u"unlockPinField"_qs);
    layout->addWidget(field);
    QPointer<PinState> holder = state;
    QPointer<PasswordWidget> guard = field;
    auto submit = [holder, guard, ui, expected, callback, close] {
        if (!holder) return;
        // The typed PIN is trimmed as in the Set PIN dialog, but expected is compared as given, so
        // it must come without outer spaces.
        if (holder->pin.value().trimmed() != expected) {
            if (guard) guard->setErrorText(ui->tr(u"Wrong PIN"_qs));
            return;
        }
        if (callback) callback();
        close({});
    };
    return okCancelDialog(ui, nullptr, body, submit, [close] { close({}); }, u"checkUnlockPinDialog"_qs, state);
}

// What the two-factor enrolment keeps while it is open.
class TwoFactorState : public QObject {
public:
    Observable<QString> code;
    QPointer<Dialog2FaField> field;
    QPointer<QPushButton> ok;
    // Number of the newest check. A coroutine compares its own number with this to see whether a
    // later one has replaced it.
    int generation = 0;
};

// Checks one code. The caller must pass a live window and state, as both are used before the first
// wait. The arguments are taken by value because the coroutine can outlive the call that starts
// it. A thrown error is logged and then counts as a wrong code.
QCoro::Task<> verify2fa(QPointer<WindowContext> window, QPointer<TwoFactorState> state, QString code,
                        std::function<void()> callback, DialogClose close) {
    const int generation = ++state->generation;
    bool verified = false;
    try {
        verified = co_await window->core().mainVerify2Fa(code);
    } catch (...) {
        qvLog(u"verify2fa: "_qs + currentExceptionLogText());
    }
    // Say check 1 is waiting when check 2 starts: generation is 2 when the first resumes, so its
    // result, good or bad, is dropped and just the second may show an error or close the dialog.
    if (!window || !state || generation != state->generation) co_return;
    if (!verified) {
        if (state->field) state->field->setErrorText(window->ui()->tr(u"wrong-2fa-code"_qs));
        co_return;
    }
    if (callback) callback();
    close({});
}

QWidget* buildEnable2faDialog(QPointer<WindowContext> window, QString keyLink, std::function<void()> callback,
                              DialogClose close) {
    WindowUi* ui = window->ui();
    auto state = new TwoFactorState;
    QPointer<TwoFactorState> holder = state;
    // Used by both the OK button and the code field, so two checks can overlap; verify2fa sorts
    // them out by generation.
    auto verify = [holder, window, callback, close] {
        if (!holder || !window) return;
        detach(verify2fa(window, holder, holder->code.value().trimmed(), callback, close), u"verify2fa: "_qs);
    };

    QVBoxLayout* layout = nullptr;
    auto body = dialogColumn(layout, kContentWidth, kPartGap);
    layout->addWidget(dialogTip(ui, u"enable-2fa-desc"_qs, kSmallFontPx));
    layout->addWidget(new QrCode(keyLink, kQrSide), 0, Qt::AlignHCenter);
    // A link without a secret leaves the label empty.
    auto secret = new QLabel(twoFactorSecret(keyLink).value_or(QString()));
    secret->setObjectName(u"twoFactorSecret"_qs);
    secret->setTextFormat(Qt::PlainText);
    secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = secret->font();
    font.setPixelSize(kSmallFontPx);
    secret->setFont(font);
    secret->setAlignment(Qt::AlignHCenter);
    layout->addWidget(secret);
    // The change callback clears the old error and sets whether OK can be pressed. state->field
    // and state->ok are filled in below, so a call before that skips them.
    auto field = new Dialog2FaField(
        ui, state->code,
        [holder] {
            if (!holder) return;
            if (holder->field) holder->field->setErrorText(std::nullopt);
            if (holder->ok) holder->ok->setEnabled(Dialog2FaField::isReady(holder->code.value()));
        },
        ui->tr(u"Verification code"_qs), std::nullopt, verify);
    field->setObjectName(u"twoFactorCodeField"_qs);
    state->field = field;
    layout->addWidget(field);

    auto cancel = [close] { close({}); };
    CustomAlertDialog::Params params;
    params.title = dialogTitle(ui, u"enable-2fa-title"_qs);
    params.content = body;
    auto ok = dialogButton(ui, u"OK"_qs, verify);
    ok->setEnabled(false);
    state->ok = ok;
    params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), ok};
    params.onCancel = cancel; // no Enter action: a complete code verifies by itself
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, u"enable2faDialog"_qs);
    // The state has no parent, so its life is tied to the dialog here. Once it is deleted, the
    // guarded pointers in waiting coroutines turn null and they stop.
    QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
    return dialog;
}

// What the bot dialog keeps while it is open.
class BotState : public QObject {
public:
    QPointer<QLineEdit> token;
    QPointer<QLabel> error;
    QPointer<QStackedWidget> okOrBusy;
    bool inProgress = false;

    void setInProgress(bool on) {
        inProgress = on;
        // Page 0 is the OK button and page 1 the spinner, in the order buildBotDialog adds them to
        // the stack.
        if (okOrBusy) okOrBusy->setCurrentIndex(on ? 1 : 0);
    }
};

// Checks one token; an empty reply from the core means it was accepted. On success the dialog
// closes, so the spinner is left as it is; on refusal the message is shown and OK returns for
// another try.
QCoro::Task<> verifyBot(QPointer<WindowContext> window, QPointer<BotState> state, QString token,
                        std::function<void()> callback, DialogClose close) {
    QString reply;
    try {
        reply = co_await window->core().mainVerifyBot(token);
    } catch (...) {
        reply = currentExceptionText();
        qvLog(u"verifyBot: "_qs + logText(reply));
    }
    if (!window || !state) co_return;
    if (reply.isEmpty()) {
        if (callback) callback();
        close({});
        co_return;
    }
    showError(state->error, window->ui()->tr(reply));
    state->setInProgress(false);
}

QWidget* buildBotDialog(QPointer<WindowContext> window, std::function<void()> callback, DialogClose close) {
    WindowUi* ui = window->ui();
    auto state = new BotState;
    QVBoxLayout* layout = nullptr;
    auto body = dialogColumn(layout, kContentWidth, kPartGap);
    layout->addWidget(dialogTip(ui, u"enable-bot-desc"_qs, kSmallFontPx));
    auto token = new QLineEdit;
    token->setObjectName(u"botTokenField"_qs);
    token->setPlaceholderText(ui->tr(u"Token"_qs));
    token->setAccessibleName(token->placeholderText());
    layout->addWidget(token);
    auto error = dialogErrorLabel(ui, u"dialogError"_qs);
    layout->addWidget(error);
    state->token = token;
    state->error = error;
    requestFocusSoon(token, token, 0);

    QPointer<BotState> holder = state;
    auto ok = [holder, window, callback, close] {
        // Enter can submit while the spinner hides OK, so inProgress is what stops a second check;
        // with no overlap, the generation counter of the 2FA dialog is not needed here. A blank
        // token is ignored without a message.
        if (!holder || !window || !holder->token || holder->inProgress) return;
        const QString text = holder->token->text().trimmed();
        if (text.isEmpty()) return;
        showError(holder->error, {});
        // Must come before the check starts: a QCoro task runs at once up to its first real wait
        // and could finish right here, and the spinner would then stay on.
        holder->setInProgress(true);
        detach(verifyBot(window, holder, text, callback, close), u"verifyBot: "_qs);
    };
    auto cancel = [close] { close({}); };
    // While a token is checked, OK gives way to a spinner.
    auto okOrBusy = new QStackedWidget;
    okOrBusy->setObjectName(u"botOkOrBusy"_qs);
    auto okButton = dialogButton(ui, u"OK"_qs, ok);
    auto busy = new BusyIndicator;
    okOrBusy->addWidget(okButton);
    okOrBusy->addWidget(busy);
    // The stack takes the button's size, so that OK matches Cancel; the spinner fits inside it.
    busy->setMinimumSize(0, 0);
    busy->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    okOrBusy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    state->okOrBusy = okOrBusy;

    CustomAlertDialog::Params params;
    params.title = dialogTitle(ui, u"Telegram bot"_qs);
    params.content = body;
    params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), okOrBusy};
    params.onSubmit = ok; // ignored while a token is checked
    params.onCancel = cancel;
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, u"botDialog"_qs);
    QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
    return dialog;
}

} // namespace

// Takes the text after "secret=" up to the next & or the end: "a=1&secret=XYZ&b=2" gives XYZ. At
// least one character is needed, so "secret=&b=2" gives nullopt. The value is returned as written,
// without percent decoding.
std::optional<QString> twoFactorSecret(const QString& keyLink) {
    static const QRegularExpression pattern(u"secret=([^&]+)"_qs);
    const auto match = pattern.match(keyLink);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

void changeUnlockPinDialog(WindowContext* context, const QString& pin, std::function<void()> callback) {
    QPointer<WindowContext> window = context;
    context->ui()->dialogManager()->showDetached([window, pin, callback](DialogClose close, QWidget*) -> QWidget* {
        // The window is checked again when the builder runs, and no dialog is built if it is gone
        // by then.
        return window ? buildChangePinDialog(window, pin, callback, close) : nullptr;
    });
}

// The callback runs after a matching PIN; cancelling closes the dialog without telling the caller.
void checkUnlockPinDialog(WindowContext* context, const QString& pin, std::function<void()> callback) {
    WindowUi* ui = context->ui();
    ui->dialogManager()->showDetached([ui, pin, callback](DialogClose close, QWidget*) -> QWidget* {
        return buildCheckPinDialog(ui, pin, callback, close);
    });
}

// Works as a switch. With valid 2FA it turns it off without asking; otherwise it generates a key
// and opens the enrolment dialog. In that case the task does not await the user's answer, and
// callback runs later, from verify2fa.
QCoro::Task<> change2fa(WindowContext* context, std::function<void()> callback) {
    QPointer<WindowContext> window = context;
    if (context->core().mainHasValid2FaSync()) {
        co_await context->core().mainSetOption(u"2fa"_qs, QString());
        if (!window) co_return;
        // The trusted devices are cleared before callback runs, so the caller sees both changes
        // done. The window can go during either wait, hence a check after each.
        co_await window->core().mainClearTrustedDevices();
        if (!window) co_return;
        if (callback) callback();
        co_return;
    }
    const QString keyLink = co_await context->core().mainGenerate2Fa();
    if (!window) co_return;
    window->ui()->dialogManager()->showDetached(
        [window, keyLink, callback](DialogClose close, QWidget*) -> QWidget* {
            return window ? buildEnable2faDialog(window, keyLink, callback, close) : nullptr;
        });
}

// The same switch for the bot: a valid one is removed at once, otherwise the token dialog opens.
// Nothing is awaited on the second path, so window is still set there.
QCoro::Task<> changeBot(WindowContext* context, std::function<void()> callback) {
    QPointer<WindowContext> window = context;
    if (context->core().mainHasValidBotSync()) {
        co_await context->core().mainSetOption(u"bot"_qs, QString());
        if (!window) co_return;
        if (callback) callback();
        co_return;
    }
    window->ui()->dialogManager()->showDetached([window, callback](DialogClose close, QWidget*) -> QWidget* {
        return window ? buildBotDialog(window, callback, close) : nullptr;
    });
}

void CommonConfirmDialog(OverlayDialogManager* dialogManager, const QString& content,
                         std::function<void()> onSubmit) {
    WindowUi* ui = dialogManager->ui();
    dialogManager->showDetached([ui, content, onSubmit](DialogClose close, QWidget*) -> QWidget* {
        auto text = new QLabel(content);
        text->setObjectName(u"confirmText"_qs);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont font = text->font();
        font.setPixelSize(kConfirmFontPx);
        text->setFont(font);
        // Here the dialog is closed before onSubmit runs, the other way round from the dialogs
        // above, so onSubmit must not count on it being open.
        auto submit = [close, onSubmit] {
            close({});
            if (onSubmit) onSubmit();
        };
        return okCancelDialog(ui, nullptr, text, submit, [close] { close({}); }, u"commonConfirmDialog"_qs);
    });
}
