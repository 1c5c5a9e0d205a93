/*
 * Turns left-button drags on a fixed-height bar into movement deltas for a callback: a press
 * stores the pointer's position, a move reports the distance from it and stores the new one, and
 * the release clears it.
 */
#include "custom_app_bar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

CustomAppBar::CustomAppBar(std::function<void(QPointF)> onPanUpdate, QWidget* child, QWidget* parent)
    : QWidget(parent), _onPanUpdate(std::move(onPanUpdate)) {
    setObjectName(u"customAppBar"_qs);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

void CustomAppBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global positions: the bar usually moves with the pointer.
    _last = event->globalPosition();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs both the position stored by a press here and the button still held; other moves
    // go to the base class.
    if (!_last || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const QPointF delta = event->globalPosition() - *_last;
    _last = event->globalPosition();
    if (_onPanUpdate && !delta.isNull()) _onPanUpdate(delta);
}

void CustomAppBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _last.reset();
    QWidget::mouseReleaseEvent(event);
}
