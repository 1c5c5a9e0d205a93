/*
 * Paints a thin vertical line and turns a mouse drag into horizontal steps for a callback. A press
 * stores the global x, a move with a button held reports the difference from it and stores the new
 * x, and releasing the last button ends the drag.
 */
#include "desktop/widgets/draggable_divider.h"

#include <QMouseEvent>
#include <QPainter>

DraggableDivider::DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins insets,
                                   QWidget* parent)
    : QWidget(parent), _onPointerMove(std::move(onPointerMove)), _insets(insets) {
    setCursor(Qt::SizeHorCursor);
    setFixedWidth(kThickness + insets.left() + insets.right());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DraggableDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect().marginsRemoved(_insets), QColor::fromRgba(kColor));
}

void DraggableDivider::mousePressEvent(QMouseEvent* event) {
    // Global positions: the divider usually moves with the column it resizes.
    _lastX = event->globalPosition().x();
    event->accept();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!_lastX || event->buttons() == Qt::NoButton) return;
    const double x = event->globalPosition().x();
    const double dx = x - *_lastX;
    // Stored before the callback runs, so the steps add up: 100, 104, 101 reports 4, then -3.
    _lastX = x;
    if (dx != 0 && _onPointerMove) _onPointerMove(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) _lastX.reset();
}
