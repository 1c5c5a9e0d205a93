/*
 * Draws and sizes a button of constant width whose label shrinks, and is finally cut with an
 * ellipsis, to stay on one line. Hover comes from the enter and leave events, while the pressed
 * and focus states are read from Qt at paint time. The font size is worked out again at each paint
 * from the current text and font, so there is no cached size to keep in step.
 */
#include "desktop/widgets/fixed_width_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kPressedColor(0xFF0071FFu);
const QColor kHoverBorder(0xFF999999u);
} // namespace

FixedWidthButton::FixedWidthButton(const QString& text, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(FixedWidthButtonStyle::kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

// The room is 150 - 2 * 8 - 2 * 12 = 110 pixels. Sizes 20 down to 13 are measured and the first
// that fits wins; 12 is returned unmeasured, so a label may still be too wide there and paintEvent
// elides it.
int FixedWidthButton::labelPixelSize() const {
    const int room = FixedWidthButtonStyle::kWidth - 2 * FixedWidthButtonStyle::kPadding -
                     2 * FixedWidthButtonStyle::kLabelMargin;
    QFont probe = font();
    for (int px = FixedWidthButtonStyle::kMaxFontPx; px > FixedWidthButtonStyle::kMinFontPx; --px) {
        probe.setPixelSize(px);
        if (QFontMetrics(probe).horizontalAdvance(text()) <= room) return px;
    }
    return FixedWidthButtonStyle::kMinFontPx;
}

QSize FixedWidthButton::sizeHint() const {
    QFont probe = font();
    // Measured at the largest font, so the height stays the same however far the label shrinks.
    probe.setPixelSize(FixedWidthButtonStyle::kMaxFontPx);
    return {FixedWidthButtonStyle::kWidth, QFontMetrics(probe).height() + 2 * FixedWidthButtonStyle::kPadding};
}

void FixedWidthButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FixedWidthButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FixedWidthButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    const qreal pen = hasFocus() ? FixedWidthButtonStyle::kFocusRingWidth : 1;
    // A stroke is centred on its path, so the box moves in by half the pen: 1.5 pixels for the
    // focus ring of 3, which keeps the outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setPen(QPen(pressed ? kPressedColor : _hovered ? kHoverBorder : QColor(Qt::white), pen));
    painter.setBrush(pressed ? kPressedColor : QColor(Qt::transparent));
    painter.drawRoundedRect(box, FixedWidthButtonStyle::kRadius, FixedWidthButtonStyle::kRadius);
    QFont label = font();
    label.setPixelSize(labelPixelSize());
    painter.setFont(label);
    painter.setPen(Qt::white);
    const int margin = FixedWidthButtonStyle::kPadding + FixedWidthButtonStyle::kLabelMargin;
    const QRect textBox = rect().adjusted(margin, 0, -margin, 0);
    painter.drawText(textBox, Qt::AlignCenter,
                     QFontMetrics(label).elidedText(text(), Qt::ElideRight, textBox.width()));
}
