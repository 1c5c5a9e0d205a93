/*
 * Paints and drives a horizontal slider whose thumb is wide enough to carry its own text. The
 * QSlider underneath counts whole steps from 0 to `divisions`, while callers see a position from 0
 * to 1, which the text turns into a number through the formatter or linearly between the two
 * bounds. A left press or drag converts the pointer's x into a step and sets it with the usual
 * signals; setPosition sets a step silently.
 */
#include "desktop/widgets/toolbar/value_thumb_slider.h"

#include "common/my_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ValueThumbSlider::ValueThumbSlider(double minimum, double maximum, int divisions, QString unit, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), _minimum(minimum), _maximum(maximum), _unit(std::move(unit)) {
    // From here on minimum() and maximum() are step counts; _minimum and _maximum bound only the
    // number shown.
    setRange(0, divisions);
    setMinimumHeight(ValueThumbStyle::kThumbHeight + 4);
}

double ValueThumbSlider::position() const {
    // An empty step range would divide by zero, so it reads as position 0.
    return maximum() == minimum() ? 0.0 : double(value() - minimum()) / (maximum() - minimum());
}

void ValueThumbSlider::setPosition(double position) {
    const QSignalBlocker blocker(this); // a position set from the model is not a user change
    // Rounds to the nearest step: with 18 divisions 0.52 gives 9.36, so step 9, and position()
    // then answers 0.5.
    setValue(minimum() + int(std::lround(std::clamp(position, 0.0, 1.0) * (maximum() - minimum()))));
    update();
}

QString ValueThumbSlider::thumbText() const {
    const int number = _formatter ? _formatter(position())
                                  : int(std::lround(_minimum + position() * (_maximum - _minimum)));
    return QString::number(number) + _unit;
}

QSize ValueThumbSlider::sizeHint() const {
    return {200, ValueThumbStyle::kThumbHeight + 4};
}

void ValueThumbSlider::paintEvent(QPaintEvent*) {
    const ThemeData& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    QColor primary = isEnabled() ? theme.primary : QColor(Qt::gray);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = ValueThumbStyle::kThumbWidth / 2.0;
    // The track is inset by half a thumb at each end, so the thumb stays inside the widget: at
    // width 200 its centre runs from 26 to 174.
    const double left = half;
    const double right = width() - half;
    const double centreX = left + position() * (right - left);
    const double y = height() / 2.0;
    QColor inactive = primary;
    inactive.setAlphaF(ValueThumbStyle::kInactiveTrackOpacity);
    const double track = ValueThumbStyle::kTrackHeight;
    painter.setPen(Qt::NoPen);
    painter.setBrush(inactive);
    painter.drawRoundedRect(QRectF(left, y - track / 2, right - left, track), track / 2, track / 2);
    painter.setBrush(primary);
    painter.drawRoundedRect(QRectF(left, y - track / 2, centreX - left, track), track / 2, track / 2);
    const QRectF thumb(centreX - half, y - ValueThumbStyle::kThumbHeight / 2.0, ValueThumbStyle::kThumbWidth,
                       ValueThumbStyle::kThumbHeight);
    painter.drawRoundedRect(thumb, ValueThumbStyle::kThumbRadius, ValueThumbStyle::kThumbRadius);
    QFont thumbFont = font();
    thumbFont.setPixelSize(ValueThumbStyle::kFontPixelSize);
    thumbFont.setWeight(QFont::DemiBold);
    painter.setFont(thumbFont);
    painter.setPen(Qt::white);
    const QRectF textRect(centreX - ValueThumbStyle::kTextWidth / 2.0, thumb.top(), ValueThumbStyle::kTextWidth,
                          thumb.height());
    painter.drawText(textRect, Qt::AlignCenter, thumbText());
}

void ValueThumbSlider::moveTo(double x) {
    const double half = ValueThumbStyle::kThumbWidth / 2.0;
    // Mirrors the geometry of paintEvent, so the thumb's centre follows the pointer: at width 200
    // the span is 148, and x = 100 gives 74 / 148 = 0.5. The lower bound of 1 keeps the divisor
    // positive when the widget is no wider than the thumb.
    const double span = std::max(1.0, width() - 2 * half);
    const double fraction = std::clamp((x - half) / span, 0.0, 1.0);
    setValue(minimum() + int(std::lround(fraction * (maximum() - minimum()))));
}

void ValueThumbSlider::mousePressEvent(QMouseEvent* event) {
    // A left press never reaches QSlider, so its own groove and handle logic does not run and
    // sliderPressed is not emitted for it.
    if (event->button() != Qt::LeftButton) return QSlider::mousePressEvent(event);
    moveTo(event->position().x());
    event->accept();
}

void ValueThumbSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QSlider::mouseMoveEvent(event);
    moveTo(event->position().x());
    event->accept();
}
