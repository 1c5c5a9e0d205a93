#include "desktop/widgets/toolbar/trackpad_speed_dialog.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "common/widgets/window_ui.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/input_model.h"
#include "models/model.h"
#include "window_context.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QCoro::Task<> storeSpeed(QPointer<FFI> session, int speed) {
    if (!session) co_return;
    co_await session->context()->core().sessionSetTrackpadSpeed(session->sessionId(), speed);
    if (session) co_await session->inputModel().updateTrackpadSpeed();
}

QCoro::Task<> showDialog(QPointer<FFI> session, QPointer<OverlayDialogManager> manager) {
    const auto stored = co_await session->context()->core().sessionGetTrackpadSpeed(session->sessionId());
    if (!session || !manager) co_return;
    auto speed = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{stored.value_or(100)});
    WindowUi* ui = manager->ui();
    auto builder = [session, speed, ui](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto column = new QVBoxLayout(body);
        auto error = new QLabel;
        error->setTextFormat(Qt::PlainText);
        error->setStyleSheet(u"color: #FF5252;"_qs);
        error->hide();
        auto text = std::make_shared<QString>(QString::number(speed->value));
        const auto submit = [session, speed, text, error, close, ui] {
            bool ok = false;
            const int value = text->toInt(&ok);
            if (!ok || value < TrackpadSpeedWidget::kMinSpeed || value > TrackpadSpeedWidget::kMaxSpeed) {
                error->setText(ui->tr(u"Trackpad speed"_qs) + u": 10 - 1000"_qs);
                error->show();
                return;
            }
            detach(storeSpeed(session, value), u"Failed to store the trackpad speed: "_qs);
            close({});
        };
        TrackpadSpeedWidget::Callbacks callbacks;
        callbacks.onTextChanged = [text, error](const QString& value) {
            *text = value;
            error->hide();
        };
        callbacks.onSubmitted = [text, submit](const QString& value) {
            *text = value;
            submit();
        };
        column->addWidget(new TrackpadSpeedWidget(speed, callbacks));
        column->addWidget(error);
        reserveContentWidth(column, 360);
        return okCancelDialog(ui, dialogTitle(ui, u"Trackpad speed"_qs), body, submit, [close] { close({}); },
                              u"trackpadSpeedDialog"_qs);
    };
    manager->showDetached(builder);
}

} // namespace

void showTrackpadSpeedDialog(FFI* ffi, OverlayDialogManager* dialogManager) {
    if (!ffi || !dialogManager) return;
    detach(showDialog(ffi, dialogManager), u"Failed to show the trackpad speed: "_qs);
}
