/*
 * Paints a one-pixel divider: the constructor fixes the thickness across the orientation and lets
 * the length expand, and each paint asks the colour function afresh.
 */
#include "hair_line.h"

#include "common/my_theme.h"

#include <QPainter>

HairLine::HairLine(Qt::Orientation orientation, std::function<QColor(const QWidget*)> color, QWidget* parent)
    : QWidget(parent), _orientation(orientation), _color(std::move(color)) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

HairLine* HairLine::border(Qt::Orientation orientation, QWidget* parent) {
    // The lambda captures nothing and takes the colour from the line being painted, so no theme
    // state is stored. With a null parent the caller owns the line.
    return new HairLine(orientation, [](const QWidget* line) { return MyTheme::color(line).windowBorder; }, parent);
}

void HairLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A cosmetic pen is one device pixel wide; drawn through the middle it stays inside the widget.
    painter.setPen(QPen(_color ? _color(this) : palette().color(QPalette::Mid), 0));
    if (_orientation == Qt::Horizontal)
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    else
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}
