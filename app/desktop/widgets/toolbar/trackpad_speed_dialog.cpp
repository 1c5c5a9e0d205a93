/*
 * Shows a dialog for the trackpad speed of one session and saves the result. The stored speed is
 * fetched first, then the dialog is built around a shared state object that the submit, cancel and
 * save steps all use. Submitting validates the typed text, stores a changed speed in the core and
 * has the input model reload it; the dialog closes on success and stays open on failure. Session,
 * manager and window UI are held as guarded pointers, because each can vanish during a wait.
 */
#include "desktop/widgets/toolbar/trackpad_speed_dialog.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// One opening of the dialog: the speed it opened with and whether a save is under way.
struct TrackpadSpeedDialogState {
    int initial = 100;
    bool saving = false;
    QPointer<CustomAlertDialog> dialog;

    // Disables the dialog's buttons during a save and enables them again after a failure. The flag
    // is set even if the dialog is gone, because submit and cancel test it.
    void setSaving(bool on) {
        saving = on;
        if (!dialog) return;
        for (auto* action : dialog->actions())
            action->setEnabled(!on);
    }
};

// A changed speed is stored and reloaded into the input model; an unchanged one sends nothing.
QCoro::Task<> saveTrackpadSpeed(QPointer<FFI> session, int initial, int speed) {
    if (!session || speed == initial) co_return;
    co_await session->context()->core().sessionSetTrackpadSpeed(session->sessionId(), speed);
    // The session is checked again because it may have closed while the core stored the value.
    if (session) co_await session->inputModel().updateTrackpadSpeed();
}

QCoro::Task<> submitSpeed(QPointer<FFI> session, std::shared_ptr<TrackpadSpeedDialogState> state, int speed,
                          DialogClose close, QPointer<WindowUi> ui) {
    state->setSaving(true);
    try {
        co_await saveTrackpadSpeed(session, state->initial, speed);
    } catch (...) {
        qvLog(u"Failed to save trackpad speed: "_qs + currentExceptionLogText());
        // The dialog stays open for another try.
        if (ui) showErrorToast(ui, ui->tr(u"Failed"_qs));
        state->setSaving(false);
        co_return;
    }
    // Only the flag is cleared, not the buttons, as the dialog is about to close.
    state->saving = false;
    // The dialog may have been removed during the save; then there is nothing left to close.
    if (state->dialog) close({});
}

QCoro::Task<> showDialog(QPointer<FFI> session, QPointer<OverlayDialogManager> manager) {
    const auto stored = co_await session->context()->core().sessionGetTrackpadSpeed(session->sessionId());
    if (!session || !manager) co_return;
    auto state = std::make_shared<TrackpadSpeedDialogState>();
    // Used when the core has no stored speed. It is also the baseline for the unchanged test:
    // opening at 100 and submitting 100 sends nothing.
    state->initial = stored.value_or(100);
    auto speed = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{state->initial});
    WindowUi* ui = manager->ui();
    auto builder = [session, speed, state, ui](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto column = new QVBoxLayout(body);
        // Holds the raw text of the field, so that submit can reject input that is not a number;
        // it starts as the current speed, so confirming without typing is valid.
        auto text = std::make_shared<QString>(QString::number(speed->value));
        const auto submit = [session, state, text, close, ui = QPointer<WindowUi>(ui)] {
            // Enter in the field and the dialog's own Enter both submit: the first one saves.
            if (state->saving || !ui) return;
            bool ok = false;
            const int value = text->toInt(&ok);
            // Both bounds are allowed. Text such as "abc" fails the conversion and gets the same
            // message as a number out of range, and the dialog stays open.
            if (!ok || value < TrackpadSpeedWidget::kMinSpeed || value > TrackpadSpeedWidget::kMaxSpeed) {
                showErrorToast(ui, ui->tr(u"Invalid format"_qs) + u": %1-%2"_qs.arg(TrackpadSpeedWidget::kMinSpeed)
                                                                     .arg(TrackpadSpeedWidget::kMaxSpeed));
                return;
            }
            detach(submitSpeed(session, state, value, close, ui), u"Failed to save trackpad speed: "_qs);
        };
        const auto cancel = [state, close] {
            // Cancelling is ignored during a save, so the dialog is still there to report a
            // failure.
            if (!state->saving) close({});
        };
        TrackpadSpeedWidget::Callbacks callbacks;
        callbacks.onTextChanged = [text](const QString& value) { *text = value; };
        // Copies the submitted value first, so submit does not depend on a text-change callback
        // having run before it.
        callbacks.onSubmitted = [text, submit](const QString& value) {
            *text = value;
            submit();
        };
        column->addWidget(new TrackpadSpeedWidget(speed, callbacks));
        reserveContentWidth(column, 360);
        auto* dialog = okCancelDialog(ui, dialogTitle(ui, u"Trackpad speed"_qs), body, submit, cancel,
                                      u"trackpadSpeedDialog"_qs);
        // Set once the dialog exists, so setSaving can reach its buttons; the pointer clears
        // itself when the dialog is destroyed.
        state->dialog = dialog;
        return dialog;
    };
    manager->showDetached(builder);
}

} // namespace

void showTrackpadSpeedDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    if (!ffi || !dialogManager) return;
    detach(showDialog(ffi, dialogManager), u"Failed to show the trackpad speed: "_qs);
}
