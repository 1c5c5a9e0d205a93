/*
 * Builds a centred column with a tip, a retry button and the error text, and returns it for the
 * caller to place. The labels follow two values of the user model: refresh runs once at the start
 * and again whenever either value changes. A retry starts a detached refresh of the user.
 */
#include "network_error.h"

#include "detach.h"
#include "models/model.h"
#include "models/user_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kErrorFontPx = 11;
} // namespace

QWidget* netWorkErrorWidget(WindowContext* context) {
    auto& user = context->registry().find<FFI>().userModel();
    auto* ui = context->ui();
    auto widget = new QWidget;
    widget->setObjectName(u"netWorkError"_qs);
    auto column = new QVBoxLayout(widget);
    column->setAlignment(Qt::AlignCenter);

    auto tip = new QLabel(ui->tr(u"network_error_tip"_qs), widget);
    tip->setObjectName(u"networkErrorTip"_qs);
    tip->setTextFormat(Qt::PlainText);
    tip->setAlignment(Qt::AlignCenter);
    column->addWidget(tip, 0, Qt::AlignHCenter);

    auto retry = new QPushButton(ui->tr(u"Retry"_qs), widget);
    retry->setObjectName(u"networkErrorRetry"_qs);
    retry->setProperty("kind", u"filled"_qs);
    column->addSpacing(16);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Looks the FFI object up again at the click and skips the request if it is no longer
    // registered.
    QObject::connect(retry, &QPushButton::clicked, widget, [context] {
        if (auto* ffi = context->registry().findOrNull<FFI>())
            detach(ffi->userModel().refreshCurrentUser(), u"refreshCurrentUser: "_qs);
    });

    auto error = new QLabel(widget);
    error->setObjectName(u"networkErrorText"_qs);
    error->setTextFormat(Qt::PlainText);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    // A server's long word is cut at the page's edge rather than widening the window.
    error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = error->font();
    font.setPixelSize(kErrorFontPx);
    error->setFont(font);
    error->setStyleSheet(u"color: #F44336;"_qs);
    column->addWidget(error, 0, Qt::AlignHCenter);

    // Both labels are set together from the current values, so it does not matter which signal
    // comes first. While isServerError is true the tip is hidden and the error text stands alone.
    auto refresh = [tip, error, &user] {
        tip->setVisible(!user.isServerError.value());
        error->setText(user.networkError.value());
    };
    refresh();
    // Using the widget as context ends the connections with it, so the captured labels are not
    // touched after they are deleted.
    QObject::connect(&user.isServerError, &ObservableBase::changed, widget, refresh);
    QObject::connect(&user.networkError, &ObservableBase::changed, widget, refresh);
    return widget;
}
