/*
 * Draws the button's rounded background inside its padding and a ring on top while it has the
 * keyboard focus; presses, hover and the tooltip delay are left to the base class.
 */
#include "desktop/widgets/menu_button.h"

#include "common/my_theme.h"

#include <QPainter>
#include <QPainterPath>

MenuButton::MenuButton(QWidget* child, QColor color, QColor hoverColor, QString tooltip,
                       std::function<void()> onPressed, QMargins padding, QWidget* parent)
    : HoverButton(child, std::move(tooltip), MenuButtonStyle::kTooltipDelayMs, std::move(onPressed), padding,
                  parent),
      _color(color), _hoverColor(hoverColor) {
    setCursor(Qt::PointingHandCursor);
}

void MenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).marginsRemoved(QMarginsF(padding())), MenuButtonStyle::kRadius,
                        MenuButtonStyle::kRadius);
    painter.fillPath(path, backgroundColor());
    // The keyboard's mark, in the accent colour of the theme.
    if (hasFocus()) {
        // A pen 2 wide straddles its outline by 1 on each side, so the inset of 1 puts the ring's
        // outer edge on the background's edge. The radius drops by the same 1, from 8 to 7, to
        // keep both curves parallel.
        const QRectF ring = QRectF(rect()).marginsRemoved(QMarginsF(padding())).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(MyTheme::theme(MyTheme::brightnessOf(this)).primary, 2));
        painter.drawRoundedRect(ring, MenuButtonStyle::kRadius - 1, MenuButtonStyle::kRadius - 1);
    }
}
