#include "desktop/widgets/animated_rotation_widget.h"

#include "common/widgets/svg_icon.h"

#include "common/my_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

AnimatedRotationWidget::AnimatedRotationWidget(SvgIcon* icon, std::function<void()> onPressed,
                                               std::function<void(bool hovered)> onHover, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _animation(new QVariantAnimation(this)),
      _onHover(std::move(onHover)) {
    setCursor(Qt::PointingHandCursor);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    _animation->setDuration(kTurnMs);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _icon->setTurns(value.toDouble()); });
    connect(this, &QAbstractButton::clicked, this, [this, onPressed = std::move(onPressed)] {
        _turns += 1;
        _animation->stop();
        _animation->setStartValue(_icon->turns());
        _animation->setEndValue(_turns);
        _animation->start();
        if (onPressed) onPressed();
    });
}

QSize AnimatedRotationWidget::sizeHint() const {
    return _icon->sizeHint() + QSize(2 * kPadding, 2 * kPadding);
}

void AnimatedRotationWidget::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    if (_onHover) _onHover(true);
    QAbstractButton::enterEvent(event);
}

void AnimatedRotationWidget::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    if (_onHover) _onHover(false);
    QAbstractButton::leaveEvent(event);
}

void AnimatedRotationWidget::paintEvent(QPaintEvent*) {
    if (!_hovered) return; // the icon paints itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(path, MyTheme::theme(MyTheme::brightnessOf(this)).hover);
}
