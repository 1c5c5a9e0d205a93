/*
 * Asks the core which permanent password is in use, then shows a dialog to set, change or remove
 * it. PasswordDialogState links the parts: typing changes its observables, whose handlers refresh
 * the trimmed copy behind the rule chips and the strength bar, clear errors and enable OK. OK
 * passes the texts through `checkPermanentPassword` and, if they are accepted, to `store`; Remove
 * goes straight to `store` with an empty password. Both set `busy` before they start the write and
 * `store` clears it, so a second press cannot start another write meanwhile.
 */
#include "set_password_dialog.h"

#include "common/my_theme.h"
#include "custom_alert_dialog.h"
#include "custom_password.h"
#include "detach.h"
#include "dialog_parts.h"
#include "dialog_text_field.h"
#include "field_focus.h"
#include "flow_layout.h"
#include "images.h"
#include "models/platform_model.h"
#include "observable.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "validation_rule.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <array>
#include <memory>

namespace {

constexpr int kContentWidth = 400;
constexpr int kMinPasswordLength = 8;
const QString kRemoveStyle = u"background: #E53935; color: white;"_qs;

// The composition rules, in the order their chips and messages list them.
const std::array<const ValidationRule*, 4>& rules() {
    // Static objects built on the first call, so the pointers in the array stay valid for the rest
    // of the program.
    static const DigitValidationRule digit;
    static const UppercaseValidationRule upper;
    static const LowercaseValidationRule lower;
    static const MinCharactersValidationRule length(kMinPasswordLength);
    static const std::array<const ValidationRule*, 4> all{&digit, &upper, &lower, &length};
    return all;
}

// Translates only the leading word, so `detail` must already be translated. With "Failed" the
// untranslated result is "Prompt: Failed".
QString prompt(const Translator& tr, const QString& detail) {
    return translate(tr, u"Prompt"_qs) + u": "_qs + detail;
}

// What the dialog keeps while it is open; goes with the dialog's frame.
class PasswordDialogState : public QObject {
public:
    // `password` and `confirmation` hold the raw field texts; `typedPassword` holds the trimmed
    // password, so that the indicators judge the same text that would be stored.
    Observable<QString> password;
    Observable<QString> confirmation;
    Observable<QString> typedPassword;
    QPointer<DialogTextField> passwordField;
    QPointer<DialogTextField> confirmationField;
    QPointer<QPushButton> ok;
    bool busy = false;

    // One non-blank field is enough. With an empty password and the confirmation "x", OK is
    // enabled and the check then reports the mismatch; with both blank, OK stays disabled, so
    // clearing the fields is not a way to remove the password.
    bool canSubmit() const {
        return !password.value().trimmed().isEmpty() || !confirmation.value().trimmed().isEmpty();
    }
    // Sets both fields on each call: an empty text becomes no error at all, so passing two empty
    // texts clears the dialog's errors.
    void showErrors(const QString& passwordError, const QString& confirmationError) {
        if (passwordField)
            passwordField->setErrorText(passwordError.isEmpty() ? std::nullopt : std::optional(passwordError));
        if (confirmationField)
            confirmationField->setErrorText(confirmationError.isEmpty() ? std::nullopt
                                                                        : std::optional(confirmationError));
    }
};

// Writes the password, where an empty one means removal, and then closes the dialog or shows the
// failure. The arguments are taken by value or as QPointers because the coroutine outlives the
// button handler that started it.
QCoro::Task<> store(QPointer<WindowContext> window, QPointer<PasswordDialogState> state, QString password,
                    std::function<void()> notEmptyCallback, DialogClose close) {
    // Stays false when the call throws, so an exception and a refusal by the core both end in the
    // "Failed" message.
    bool stored = false;
    try {
        stored = co_await window->core().mainSetPermanentPasswordWithResult(password);
    } catch (...) {
        qvLog(u"setPasswordDialog: "_qs + currentExceptionLogText());
    }
    if (!state || !window) co_return; // the dialog went away meanwhile
    // Cleared before the result is looked at, so that after a failure the user can try again in
    // the same dialog.
    state->busy = false;
    if (!stored) {
        state->showErrors(prompt(window->ui()->hooks.translate, window->ui()->tr(u"Failed"_qs)), {});
        co_return;
    }
    if (!password.isEmpty() && notEmptyCallback) notEmptyCallback();
    close({});
}

} // namespace

// Checks composition first and the confirmation second, so at most one error is set. "abc" fails
// the digit, upper-case and length rules: their names are joined in `passwordError` and the
// confirmation is not compared. "Abcdef12" meets all four and goes on to the comparison.
PermanentPasswordCheck checkPermanentPassword(const Translator& tr, const QString& password,
                                              const QString& confirmation) {
    PermanentPasswordCheck check;
    const QString typed = password.trimmed();
    // An empty password skips the rules. With an empty confirmation it would even pass as
    // storable; the dialog keeps that case out through `canSubmit`.
    if (!typed.isEmpty()) {
        QStringList unmet;
        for (const auto* rule : rules())
            if (!rule->validate(typed)) unmet << rule->name(tr);
        if (!unmet.isEmpty()) {
            check.passwordError = prompt(tr, unmet.join(u", "_qs));
            return check;
        }
    }
    // Both sides are trimmed, so "Abcdef12 " confirms "Abcdef12".
    if (confirmation.trimmed() == typed) {
        check.store = true;
        return check;
    }
    check.confirmationError = prompt(tr, translate(tr, u"The confirmation is not identical."_qs));
    return check;
}

QCoro::Task<> setPasswordDialog(WindowContext* context, std::function<void()> notEmptyCallback) {
    QPointer<WindowContext> window = context;
    if (!window) co_return;
    const QString localSet = co_await window->core().mainGetCommon(u"local-permanent-password-set"_qs);
    if (!window) co_return;
    const QString anySet = co_await window->core().mainGetCommon(u"permanent-password-set"_qs);
    if (!window) co_return;
    const bool localPasswordSet = localSet == u"true"_qs;
    // Some password is set, but not one set locally. With "true" for any and "false" for local,
    // the dialog shows the preset tip and offers no Remove button.
    const bool presetPasswordInUse = anySet == u"true"_qs && !localPasswordSet;
    // The minimum is taken in 64 bits before the cast, so a large limit cannot overflow the int:
    // 100000 becomes 32767, while 128 stays 128.
    const int maxLength = int(qMin<std::uint64_t>(window->core().mainMaxEncryptLen(), 32767));
    WindowUi* ui = window->ui();
    const QString tip = localPasswordSet      ? ui->tr(u"password-hidden-tip"_qs)
                        : presetPasswordInUse ? ui->tr(u"preset-password-in-use-tip"_qs)
                                              : QString();

    ui->dialogManager()->showDetached([window, ui, localPasswordSet, maxLength, tip,
                                       notEmptyCallback](DialogClose close, QWidget*) -> QWidget* {
        auto state = new PasswordDialogState;
        QVBoxLayout* layout = nullptr;
        auto body = dialogColumn(layout, kContentWidth, 8);

        auto passwordField = new DialogTextField(
            state->password, {.title = ui->tr(u"Password"_qs), .obscureText = true, .maxLength = maxLength});
        passwordField->setObjectName(u"permanentPasswordField"_qs);
        passwordField->counterLabel()->setVisible(false);
        layout->addWidget(passwordField);
        auto strength = new PasswordStrengthIndicator(ui, state->typedPassword);
        layout->addWidget(strength);
        auto confirmationField = new DialogTextField(
            state->confirmation, {.title = ui->tr(u"Confirmation"_qs), .obscureText = true, .maxLength = maxLength});
        confirmationField->setObjectName(u"permanentPasswordConfirmation"_qs);
        confirmationField->counterLabel()->setVisible(false);
        layout->addWidget(confirmationField);
        if (!tip.isEmpty()) {
            auto row = new QHBoxLayout;
            auto icon = new QLabel;
            icon->setPixmap(svgPixmap(u":/assets/icons/info.svg"_qs, QSize(16, 16), MyTheme::theme(ui->brightness()).text));
            auto text = new QLabel(tip);
            text->setObjectName(u"passwordTip"_qs);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            layout->addLayout(row);
        }
        auto chips = new QWidget;
        auto chipRow = new FlowLayout(chips, 6);
        // Filled in the order of `rules()`, because the handler of `typedPassword` pairs chip i
        // with rule i.
        QList<QLabel*> chipLabels;
        for (const auto* rule : rules()) {
            auto chip = ruleChip(rule->name(ui->hooks.translate));
            chipRow->addWidget(chip);
            chipLabels << chip;
        }
        layout->addWidget(chips);
        state->passwordField = passwordField;
        state->confirmationField = confirmationField;

        QPointer<PasswordDialogState> holder = state;
        auto submit = [window, holder, close, notEmptyCallback] {
            // `canSubmit` is tested again because this handler also serves as the dialog's
            // `onSubmit`, which does not pass through the OK button and its disabled state.
            if (!window || !holder || holder->busy || !holder->canSubmit()) return;
            holder->showErrors({}, {});
            const QString password = holder->password.value().trimmed();
            const auto check =
                checkPermanentPassword(window->ui()->hooks.translate, password, holder->confirmation.value());
            // Called for an accepted password too, where both texts are empty and the fields end
            // up without errors.
            holder->showErrors(check.passwordError, check.confirmationError);
            if (!check.store) return;
            // Must be set before `store` is called: a QCoro task starts running at once, and if it
            // finished without suspending, setting the flag afterwards would leave the dialog
            // busy.
            holder->busy = true;
            detach(store(window, holder, password, notEmptyCallback, close), u"setPasswordDialog: "_qs);
        };
        auto cancel = [close] { close({}); };
        QList<QWidget*> actions{dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        if (localPasswordSet) {
            auto remove = dialogButton(
                ui, u"Remove"_qs,
                [window, holder, close] {
                    // Unlike submit this does not ask `canSubmit`, since removing needs no typed
                    // text.
                    if (!window || !holder || holder->busy) return;
                    holder->showErrors({}, {});
                    holder->busy = true;
                    // Removing never calls back: the permanent password is gone, not set.
                    detach(store(window, holder, QString(), {}, close), u"setPasswordDialog: "_qs);
                },
                {.buttonStyle = kRemoveStyle});
            remove->setObjectName(u"removePermanentPassword"_qs);
            actions << remove;
        }
        auto ok = dialogButton(ui, u"OK"_qs, submit);
        ok->setObjectName(u"permanentPasswordOk"_qs);
        // Both fields start empty; the change handlers below enable the button once one of them
        // has text.
        ok->setEnabled(false);
        state->ok = ok;
        actions << ok;

        // Typing in a field clears only that field's error.
        QObject::connect(&state->password, &ObservableBase::changed, state, [holder] {
            if (!holder) return;
            // Blanks at the ends do not count towards the rules: "Abcde12 " has eight characters
            // but only seven once trimmed, so the length chip stays unmet.
            holder->typedPassword.set(holder->password.value().trimmed());
            if (holder->passwordField) holder->passwordField->setErrorText(std::nullopt);
            if (holder->ok) holder->ok->setEnabled(holder->canSubmit());
        });
        QObject::connect(&state->confirmation, &ObservableBase::changed, state, [holder] {
            if (!holder) return;
            if (holder->confirmationField) holder->confirmationField->setErrorText(std::nullopt);
            if (holder->ok) holder->ok->setEnabled(holder->canSubmit());
        });
        observe(state->typedPassword, state, [chipLabels](const QString& typed) {
            for (int i = 0; i < chipLabels.size(); ++i)
                setRuleChipMet(chipLabels[i], rules()[size_t(i)]->validate(typed));
        });

        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"Set Password"_qs, u"key"_qs, MyTheme::theme(ui->brightness()).text);
        params.content = body;
        params.actions = actions;
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"setPasswordDialog"_qs);
        // The state has no parent, so this connection is what frees it. Once it is deleted the
        // QPointers to it turn null, and a `store` still waiting then returns without touching the
        // dialog.
        QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
        requestFocusSoon(dialog, passwordField->lineEdit());
        return dialog;
    });
}
