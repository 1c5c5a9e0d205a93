#include "desktop/widgets/refresh_widget.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

RefreshWidget::RefreshWidget(SvgIcon* icon, std::function<void()> onPressed, const Observable<bool>& spinning,
                             QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _animation(new QVariantAnimation(this)), _spinning(&spinning) {
    setCursor(Qt::PointingHandCursor);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding + kSideMargin, kPadding, kPadding + kSideMargin, kPadding);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    _animation->setDuration(kTurnMs);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _icon->setTurns(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_spinning && _spinning->value()) turn();
    });
    connect(&spinning, &ObservableBase::changed, this, [this] {
        if (_spinning && _spinning->value()) turn();
    });
    connect(this, &QAbstractButton::clicked, this, [this, onPressed = std::move(onPressed)] {
        turn();
        if (onPressed) onPressed();
    });
    if (spinning.value()) turn();
}

bool RefreshWidget::isTurning() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void RefreshWidget::turn() {
    _turns += 1;
    _animation->stop();
    _animation->setStartValue(_icon->turns());
    _animation->setEndValue(_turns);
    _animation->start();
}

QSize RefreshWidget::sizeHint() const {
    return _icon->sizeHint() + QSize(2 * (kPadding + kSideMargin), 2 * kPadding);
}

void RefreshWidget::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RefreshWidget::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RefreshWidget::paintEvent(QPaintEvent*) {
    if (!_hovered) return; // the icon paints itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(kSideMargin, 0, -kSideMargin, 0)), kRadius, kRadius);
    painter.fillPath(path, MyTheme::theme(MyTheme::brightnessOf(this)).windowBackground);
}
