/*
 * Builds the dialog that asks for an audit note when a connection ends, and turns the user's
 * choice into whether the session is kept. OK, Retry and Connect via relay share one handler: it
 * shows a progress bar, lets saveNote send the note and store the check box, then closes the
 * dialog and, except for OK, reconnects. Cancel and Escape skip the save and close at once.
 * Windows, sessions and widgets may disappear during a wait, so the coroutines and callbacks hold
 * them by QPointer and test them after resuming.
 */
#include "connection_note_dialog.h"

#include "common/option_wrappers.h"
#include "custom_alert_dialog.h"
#include "dialog_parts.h"
#include "detach.h"
#include "models/audit_client.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "msg_box.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "models/platform_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kAllowAskForNote = u"allow-ask-for-note"_qs;
constexpr int kDialogWidth = 350;
constexpr int kNoteHeight = 120;
constexpr int kTipFontPx = 13;

// The dialog's buttons and their results.
enum class NoteAction { ok, cancel, retry, connectViaRelay };

// Shared by the button handlers and the check box of one dialog. It is a QObject so that they can
// hold it by QPointer and notice when it is gone.
class NoteDialogState : public QObject {
public:
    // Set by the first action and not cleared again, so a second press or Enter during the save
    // does nothing.
    bool inProgress = false;
    bool allowAsk = true;
};

// Sends the note (bounded wait) and stores the check box; never fails outward.
QCoro::Task<> saveNote(QPointer<WindowContext> window, QString guid, QString note, bool optionFixed, bool allowAsk,
                       std::chrono::milliseconds noteTimeout) {
    if (!window) co_return;
    if (!note.isEmpty()) {
        // The wait is bounded, the request is not: its late answer is still logged.
        auto finished = new QTimer;
        // This timer serves as a completion signal. It is not started here; the detached request
        // starts it when the answer arrives, so its timeout signal means "done".
        finished->setSingleShot(true);
        detach([](QPointer<WindowContext> context, QString id, QString text, QPointer<QTimer> done) -> QCoro::Task<> {
            co_await updateAuditNoteByGuid(context, id, text);
            // A zero timeout fires from the event loop, so even a request that finishes at once
            // signals only after the wait below has begun. The pointer is null when the wait gave
            // up first and the timer was deleted.
            if (done) done->start(0);
        }(window, guid, note, finished),
               u"updateAuditNoteByGuid: "_qs);
        // Yields an empty result when noteTimeout passes before the signal. Saving then carries on
        // with the option, so a slow server cannot hold the dialog open.
        const auto result = co_await qCoro(finished, &QTimer::timeout, noteTimeout);
        if (!result) qvLog(u"updateAuditNoteByGuid timeout after 6s"_qs);
        finished->deleteLater();
        if (!window) co_return;
    }
    // Reached for an empty note too: the check box is stored even if nothing was sent.
    if (!optionFixed) co_await mainSetLocalBoolOption(window, kAllowAskForNote, allowAsk);
}

} // namespace

NoteTextField::NoteTextField(std::function<void()> onEscape, QWidget* parent)
    : QPlainTextEdit(parent), _onEscape(std::move(onEscape)) {
    setObjectName(u"noteTextField"_qs);
    setTabChangesFocus(true);
    setMinimumHeight(fontMetrics().lineSpacing() * 5 + 12);
    connect(this, &QPlainTextEdit::textChanged, this, &NoteTextField::limitLength);
}

// Runs after every text change, typed or pasted. Pasting 300 characters into an empty field keeps
// the first 256. The blocker keeps setPlainText from re-entering this slot, and since setPlainText
// puts the cursor at the start, it is moved back to the end.
void NoteTextField::limitLength() {
    const QString text = toPlainText();
    if (text.size() <= kMaxLength) return;
    const QSignalBlocker blocker(this);
    setPlainText(text.left(kMaxLength));
    moveCursor(QTextCursor::End);
}

// Return and Escape are accepted here because an ignored key event goes on to the parent:
// CustomAlertDialog would submit on Return and run its own cancel action on Escape, a second time.
void NoteTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertPlainText(u"\n"_qs); // never a submit of the dialog
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (_onEscape) _onEscape();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteTextField::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyReleaseEvent(event);
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI* ffi, OverlayDialogManager* dialogManager,
                                                      std::optional<SessionMessage> message,
                                                      std::chrono::milliseconds noteTimeout) {
    if (!ffi || !dialogManager || !allowAskForNoteAtEndOfConnection(ffi, !message.has_value())) co_return false;
    // The dialog can outlive the session and its window, so the handlers get guarded pointers and
    // a copy of the session id.
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    QPointer<WindowContext> window = ffi->context();
    const auto sessionId = ffi->sessionId();
    dialogManager->dismissAll();
    const bool optionFixed = isOptionFixed(window, kAllowAskForNote);
    const bool optionOn = mainGetLocalBoolOptionSync(window, kAllowAskForNote);
    WindowUi* ui = dialogManager->ui();
    const QString type = message ? message->type : u"info"_qs;
    const QString title = message ? message->title : u"Close"_qs;
    const QString text = message ? message->text : u"Are you sure to close the connection?"_qs;
    const bool isCloseQuestion = !message.has_value();

    auto builder = [=](DialogClose close, QWidget*) -> QWidget* {
        // Has no parent; the connection to the dialog's destroyed signal below frees it.
        auto state = new NoteDialogState;
        state->allowAsk = optionOn;
        QPointer<NoteDialogState> holder = state;
        auto body = new QWidget;
        body->setFixedWidth(kDialogWidth);
        auto column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(msgboxContent(ui, type, title, text));
        // True means the session is kept, the value this coroutine finally returns.
        auto cancel = [close] { close(true); };
        auto note = new NoteTextField(cancel);
        note->setPlaceholderText(ui->tr(u"input note here"_qs));
        note->setFixedHeight(kNoteHeight);
        column->addWidget(note);
        // A fixed option gets no check box, and saveNote does not write it either.
        if (!optionFixed) {
            auto tip = new QCheckBox(ui->tr(u"note-at-conn-end-tip"_qs));
            tip->setObjectName(u"allowAskForNote"_qs);
            QFont font = tip->font();
            font.setPixelSize(kTipFontPx);
            tip->setFont(font);
            tip->setChecked(optionOn);
            QObject::connect(tip, &QCheckBox::toggled, tip, [holder](bool on) {
                if (holder) holder->allowAsk = on;
            });
            column->addWidget(tip);
        }
        auto progress = new QProgressBar;
        // An empty range makes the bar a busy animation, as the length of the save is unknown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        progress->setVisible(false);
        column->addWidget(progress);

        QList<QWidget*> actions;
        QPointer<QProgressBar> progressGuard = progress;
        QPointer<NoteTextField> noteGuard = note;
        // Saving, then closing with the action's result; Retry and relay also reconnect.
        auto run = [holder, progressGuard, noteGuard, close, window, session, sessionId, optionFixed,
                    noteTimeout](NoteAction action) {
            if (!holder || holder->inProgress) return;
            holder->inProgress = true;
            if (progressGuard) progressGuard->setVisible(true);
            // Read at the press, before the dialog closes. Without a window the id is empty, and
            // saveNote returns at once.
            const QString guid =
                window ? window->platformFFI().bind().sessionGetAuditGuid(sessionId) : QString();
            const QString text = noteGuard ? noteGuard->toPlainText() : QString();
            // Everything is passed as a parameter rather than captured: parameters live in the
            // coroutine's frame, while captures would die with the temporary lambda at its first
            // suspension.
            detach([](auto save, DialogClose done, QPointer<FFI> ffi, QUuid id, NoteAction chosen) -> QCoro::Task<> {
                co_await std::move(save);
                // OK closes with false, so the connection may end. Retry and relay close with true
                // and then reconnect; relay passes true as the second argument of reconnect, Retry
                // false.
                done(chosen != NoteAction::ok);
                if (ffi && chosen != NoteAction::ok)
                    ffi->ffiModel().reconnect(id, chosen == NoteAction::connectViaRelay);
            }(saveNote(window, guid, text, optionFixed, holder->allowAsk, noteTimeout), close, session, sessionId,
                                                               action),
                   u"[audit note] "_qs);
        };
        auto ok = dialogButton(ui, u"OK"_qs, [run] { run(NoteAction::ok); });
        actions << ok;
        // The type decides the buttons: "relay-hint" gives OK and Retry, "relay-hint2" adds
        // Connect via relay, and the plain close question gives OK and Cancel.
        if (type == u"relay-hint"_qs || type == u"relay-hint2"_qs)
            actions << dialogButton(ui, u"Retry"_qs, [run] { run(NoteAction::retry); });
        if (type == u"relay-hint2"_qs)
            actions << dialogButton(ui, u"Connect via relay"_qs, [run] { run(NoteAction::connectViaRelay); });
        if (isCloseQuestion) actions << dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true});
        CustomAlertDialog::Params params;
        params.content = body;
        params.actions = actions;
        params.maxWidth = kDialogWidth;
        // Enter reaches this only while the focus is outside the note, which keeps Enter for new
        // lines.
        params.onSubmit = [run] { run(NoteAction::ok); };
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setProperty(kDialogNameProperty, u"connEndAuditDialog"_qs);
        QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
        return dialog;
    };
    const QVariant result = co_await dialogManager->show(builder);
    // A dialog dismissed without a result gives an invalid QVariant, which counts as false.
    co_return result.isValid() && result.toBool();
}
