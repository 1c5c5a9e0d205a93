/*
 * Lets the user give this computer a new ID or edit either whitelist, checking the input locally
 * before the core is asked to store it. Each dialog has a QObject state with guarded pointers to
 * its widgets; handlers and coroutines reach the widgets through it, since the window or the
 * dialog may go while they wait. The ID path runs from the rules to submitNewId, which polls the
 * core for a verdict. Both whitelists share one builder and differ only in the WhitelistKind given
 * to it. A refusal leaves the dialog open with the error shown.
 */
#include "id_dialogs.h"

#include "common/option_wrappers.h"
#include "common/whitelist.h"
#include "custom_alert_dialog.h"
#include "detach.h"
#include "dialog_parts.h"
#include "field_focus.h"
#include "models/platform_model.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the field's maximum length, the counter and the upper bound of the length rule, so a
// change here keeps the three in step.
constexpr int kMaxIdLength = 16;
constexpr int kChipSpacing = 8;
constexpr int kPartGap = 8;
constexpr int kWhitelistHeight = 160;
const QString kWhitelist = u"whitelist"_qs;
const QString kIdWhitelist = u"id-whitelist"_qs;

// What the ID change dialog keeps while it is open; deleted with the dialog.
class ChangeIdState : public QObject {
public:
    // Guarded because the dialog owns these widgets and can be destroyed while a submit is still
    // waiting; the setters below then do nothing.
    QPointer<QLineEdit> edit;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    // rules[i] decides the colour of chips[i]: buildChangeIdDialog adds the chips by walking this
    // list. Reordering one without the other would mark the wrong chip as met.
    std::vector<std::unique_ptr<ValidationRule>> rules = changeIdRules();
    QList<QLabel*> chips;

    // An empty text hides the label, so setError({}) is the way to clear an error.
    void setError(const QString& text) {
        if (!error) return;
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
    void setInProgress(bool on) {
        if (progress) progress->setVisible(on);
    }
};

// The timer lives in the coroutine frame, so it survives the suspension. Awaiting it returns to
// the event loop, which keeps the window responsive between two polls.
QCoro::Task<> sleep(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// Changes the ID and waits for the core's verdict: "" closes, anything else is shown.
QCoro::Task<> submitNewId(QPointer<WindowContext> context, QPointer<ChangeIdState> state, QString newId,
                          DialogClose close) {
    QString status;
    try {
        // Awaited: a status read before the core took the request would still be the previous verdict.
        co_await context->core().mainChangeId(newId);
        if (!context || !state) co_return;
        status = co_await context->core().mainGetAsyncStatus();
        // A single space means that the core has not decided yet. The answers " ", " ", "" lead to
        // two sleeps and then a closed dialog; " " followed by a message leads to one sleep and
        // the message. The pointers are tested on both sides of the sleep because the dialog can
        // go during either wait.
        while (status == u" "_qs) {
            if (!context || !state) co_return;
            co_await sleep(context->ui()->timings.asyncStatusPoll);
            if (!context || !state) co_return;
            status = co_await context->core().mainGetAsyncStatus();
        }
    } catch (...) {
        // An exception leaves by the same door as a refusal: its text becomes the status shown
        // below, instead of escaping from the detached task.
        status = currentExceptionText();
        qvLog(u"changeId: "_qs + logText(status));
    }
    if (!context || !state) co_return;
    if (status.isEmpty()) {
        close({});
        co_return;
    }
    // The dialog stays open from here on, so the bar has to go before the user corrects the ID and
    // submits again.
    state->setInProgress(false);
    state->setError(context->ui()->tr(u"Prompt"_qs) + u": "_qs + context->ui()->tr(status));
}

QWidget* buildChangeIdDialog(WindowContext* context, DialogClose close) {
    WindowUi* ui = context->ui();
    auto state = new ChangeIdState;
    QVBoxLayout* column = nullptr;
    auto body = dialogColumn(column, 400, kPartGap);
    column->addWidget(dialogTip(ui, u"id_change_tip"_qs, 14));

    auto label = new QLabel(ui->tr(u"Your new ID"_qs));
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    auto row = new QHBoxLayout;
    auto edit = new QLineEdit;
    edit->setObjectName(u"newIdField"_qs);
    edit->setMaxLength(kMaxIdLength);
    label->setBuddy(edit);
    row->addWidget(edit, 1);
    auto counter = new QLabel(u"0/%1"_qs.arg(kMaxIdLength));
    counter->setObjectName(u"idCounter"_qs);
    row->addWidget(counter);
    column->addLayout(row);
    auto error = dialogErrorLabel(ui, u"idError"_qs);
    column->addWidget(error);

    auto chips = new QHBoxLayout;
    chips->setSpacing(kChipSpacing);
    for (const auto& rule : state->rules) {
        auto chip = ruleChip(rule->name(ui->hooks.translate));
        state->chips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto progress = dialogProgressBar();
    column->addWidget(progress);
    state->edit = edit;
    state->error = error;
    state->progress = progress;
    requestFocusSoon(edit, edit, 0);

    QPointer<ChangeIdState> holder = state;
    // With `state` as the context object the connection ends when the state is destroyed, which is
    // why `holder` is used untested. The text is trimmed as in submit: "  abc " counts as 3/16 and
    // the chips judge "abc". The last error concerned the old text, so typing clears it.
    QObject::connect(edit, &QLineEdit::textChanged, state, [holder, counter](const QString& text) {
        const QString trimmed = text.trimmed();
        counter->setText(u"%1/%2"_qs.arg(trimmed.size()).arg(kMaxIdLength));
        for (int i = 0; i < holder->chips.size(); ++i)
            setRuleChipMet(holder->chips[i], holder->rules[i]->validate(trimmed));
        holder->setError({});
    });
    QPointer<WindowContext> window = context;
    // The chips only inform; this is where a failing ID is held back, before the core is asked.
    // The pointers are tested at the time of the click, not when the dialog is built.
    auto submit = [holder, window, close] {
        if (!holder || !window || !holder->edit) return;
        qvLog(u"onSubmit"_qs);
        const QString newId = holder->edit->text().trimmed();
        if (const auto error = changeIdRulesError(window->ui()->hooks.translate, newId)) {
            holder->setError(*error);
            return;
        }
        holder->setError({});
        holder->setInProgress(true);
        detach(submitNewId(window, holder, newId, close), u"changeId: "_qs);
    };
    auto dialog = okCancelDialog(ui, dialogTitle(ui, u"Change ID"_qs), body, submit, [close] { close({}); },
                                 u"changeIdDialog"_qs, state);
    return dialog;
}

// What differs between the two whitelist dialogs. `check` gets the field's text and the value that
// stands for an empty list; it answers with an invalid item or with the value to store.
struct WhitelistKind {
    QString option;
    QString title;
    QStringList tips;
    QString invalidKey;
    WhitelistCheck (*check)(const QString&, const QString&);
};

// What a whitelist dialog keeps while it is open.
class WhitelistState : public QObject {
public:
    QPointer<QPlainTextEdit> edit;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    bool inProgress = false;

    void setError(const QString& text) {
        if (!error) return;
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
    void setInProgress(bool on) {
        inProgress = on;
        if (progress) progress->setVisible(on);
    }
};

// Once the core has taken the value, the callback and the close follow even if the state is gone.
// A failure skips both: the dialog stays open, with the bar hidden and the error shown, so the
// user can try again.
QCoro::Task<> storeWhitelist(QPointer<WindowContext> context, QPointer<WhitelistState> state, QString option,
                             QString value, std::function<void()> callback, DialogClose close) {
    try {
        co_await context->core().mainSetOption(option, value);
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"whitelist: "_qs + logText(error));
        if (state) {
            state->setInProgress(false);
            state->setError(error);
        }
        co_return;
    }
    if (callback) callback();
    close({});
}

// The stored value is read first so that the field can start with it. The dialog is shown
// detached, so this task does not wait for the user; `callback` is what reports a store. `kind` is
// taken by value because the callers pass a temporary, which must live on in the coroutine frame.
QCoro::Task<> whitelistDialog(WindowContext* context, WhitelistKind kind, std::function<void()> callback) {
    QPointer<WindowContext> window = context;
    const QString stored = co_await context->core().mainGetOption(kind.option);
    if (!window) co_return;
    const QString emptyValue = defaultOptionWhitelist(window);
    // A fixed option can be read but not changed: the field is disabled and Cancel is the only
    // button, so nothing in the dialog leads to a store.
    const bool fixed = isOptionFixed(window, kind.option);
    const QString fieldText = whitelistFieldText(stored, emptyValue);
    WindowUi* ui = window->ui();

    auto builder = [window, ui, kind, callback, emptyValue, fixed, fieldText](DialogClose close,
                                                                             QWidget*) -> QWidget* {
        auto state = new WhitelistState;
        QVBoxLayout* column = nullptr;
        auto body = dialogColumn(column, 400, kPartGap);
        for (const auto& tip : kind.tips)
            column->addWidget(dialogTip(ui, tip));
        auto edit = new QPlainTextEdit(fieldText);
        edit->setObjectName(u"whitelistField"_qs);
        edit->setTabChangesFocus(true);
        edit->setAccessibleName(ui->tr(kind.title));
        edit->setFixedHeight(kWhitelistHeight);
        edit->setStyleSheet(dialogTextAreaStyle(ui));
        edit->setEnabled(!fixed);
        column->addWidget(edit);
        auto error = dialogErrorLabel(ui, u"whitelistError"_qs);
        column->addWidget(error);
        auto progress = dialogProgressBar();
        column->addWidget(progress);
        state->edit = edit;
        state->error = error;
        state->progress = progress;
        requestFocusSoon(edit, edit, 0);

        QPointer<WhitelistState> holder = state;
        auto store = [window, holder, kind, callback, close](const QString& value) {
            if (window)
                detach(storeWhitelist(window, holder, kind.option, value, callback, close), u"whitelist: "_qs);
        };
        auto ok = [holder, ui, kind, emptyValue, store] {
            if (!holder || !holder->edit) return;
            holder->setError({});
            holder->setInProgress(true);
            // What reaches the core is checked.value, not the raw text. If the check names "abc"
            // as invalid, the message is the translated `invalidKey`, a space and "abc", and
            // nothing is stored.
            const auto checked = kind.check(holder->edit->toPlainText(), emptyValue);
            if (checked.invalidItem) {
                holder->setError(ui->tr(kind.invalidKey) + u" "_qs + *checked.invalidItem);
                holder->setInProgress(false);
                return;
            }
            store(checked.value);
        };
        // Stores the empty value without reading the field, so it works even while the text in it
        // would fail the check.
        auto clear = [holder, emptyValue, store] {
            if (!holder) return;
            holder->setInProgress(true);
            store(emptyValue);
        };
        auto cancel = [close] { close({}); };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, kind.title);
        params.content = body;
        params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})};
        if (!fixed)
            params.actions << dialogButton(ui, u"Clear"_qs, clear, {.isOutline = true})
                           << dialogButton(ui, u"OK"_qs, ok);
        params.onCancel = cancel; // no Enter action: Enter types a line break
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"whitelistDialog"_qs);
        // The state has no parent, so this connection is what frees it. deleteLater puts that off
        // until the event loop runs again, after the dialog's destructor has finished.
        QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
        return dialog;
    };
    window->ui()->dialogManager()->showDetached(builder);
}

} // namespace

// Builds a fresh list on each call, owned by the caller. The last pattern ends in "*" and so
// accepts an empty ID; the first rule is the one that needs at least one character.
std::vector<std::unique_ptr<ValidationRule>> changeIdRules() {
    std::vector<std::unique_ptr<ValidationRule>> rules;
    rules.push_back(std::make_unique<RegexValidationRule>(u"starts with a letter"_qs, u"^[a-zA-Z]"_qs));
    rules.push_back(std::make_unique<LengthRangeValidationRule>(6, kMaxIdLength));
    rules.push_back(std::make_unique<RegexValidationRule>(u"allowed characters"_qs, u"^[\\w-]*$"_qs));
    return rules;
}

// Names all failing rules, not just the first. "7seas-x" starts with a digit and breaks the first
// rule, while its 7 characters and its hyphen satisfy the other two, so one name follows the
// prompt. The ID is expected to be trimmed already.
std::optional<QString> changeIdRulesError(const Translator& tr, const QString& newId) {
    QStringList failing;
    for (const auto& rule : changeIdRules())
        if (!rule->validate(newId)) failing << rule->name(tr);
    if (failing.isEmpty()) return std::nullopt;
    return translate(tr, u"Prompt"_qs) + u":  "_qs + failing.join(u", "_qs);
}

void changeIdDialog(WindowContext* context) {
    QPointer<WindowContext> window = context;
    // The builder tests the window for itself, so that it never builds on a destroyed one.
    context->ui()->dialogManager()->showDetached([window](DialogClose close, QWidget*) -> QWidget* {
        return window ? buildChangeIdDialog(window, close) : nullptr;
    });
}

// Not a coroutine itself: it passes on the task of whitelistDialog, whose frame owns the kind and
// the callback.
QCoro::Task<> changeWhiteList(WindowContext* context, std::function<void()> callback) {
    return whitelistDialog(context,
                           {kWhitelist, u"IP Whitelisting"_qs, {u"whitelist_sep"_qs, u"whitelist_cidr_tip"_qs},
                            u"Invalid IP"_qs, &checkIpWhitelist},
                           std::move(callback));
}

QCoro::Task<> changeIdWhiteList(WindowContext* context, std::function<void()> callback) {
    return whitelistDialog(context,
                           {kIdWhitelist,
                            u"ID whitelisting"_qs,
                            {u"whitelist_sep"_qs, u"id_whitelist_wildcard_tip"_qs, u"id_whitelist_caveat_tip"_qs},
                            u"Invalid ID"_qs,
                            &checkIdWhitelist},
                           std::move(callback));
}
