/*
 * Turns an icon by animating its turn count towards a whole number that grows by one per request.
 * A click requests one turn; with a spinning flag, the flag's change and the end of a turn request
 * another while the flag is true. Hover state is kept separately and decides only the patch
 * painted behind the icon.
 */
#include "desktop/widgets/animated_rotation_widget.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

AnimatedRotationWidget::AnimatedRotationWidget(SvgIcon* icon, std::function<void()> onPressed,
                                               std::function<void(bool hovered)> onHover, QWidget* parent)
    : AnimatedRotationWidget(icon, std::move(onPressed), std::move(onHover), nullptr,
                             Look{0, &ThemeData::hover, QEasingCurve::InOutCubic}, parent) {}

AnimatedRotationWidget::AnimatedRotationWidget(SvgIcon* icon, std::function<void()> onPressed,
                                               std::function<void(bool)> onHover, const Observable<bool>* spinning,
                                               const Look& look, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _animation(new QVariantAnimation(this)), _onHover(std::move(onHover)),
      _spinning(spinning), _look(look) {
    setCursor(Qt::PointingHandCursor);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding + _look.sideMargin, kPadding, kPadding + _look.sideMargin, kPadding);
    // Presses on the icon must reach the button beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    _animation->setDuration(kTurnMs);
    _animation->setEasingCurve(_look.easing);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _icon->setTurns(value.toDouble()); });
    // The callback runs as soon as the turn has started and does not wait for it to finish.
    connect(this, &QAbstractButton::clicked, this, [this, onPressed = std::move(onPressed)] {
        turn();
        if (onPressed) onPressed();
    });
    // A plain button stops here, so its turns never chain.
    if (!spinning) return;
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (isSpinning()) turn();
    });
    connect(spinning, &ObservableBase::changed, this, [this] {
        if (isSpinning()) turn();
    });
    // The flag may be true already, in which case no change signal would start the first turn.
    if (isSpinning()) turn();
}

bool AnimatedRotationWidget::isTurning() const {
    return _animation->state() == QAbstractAnimation::Running;
}

// Starts from where the icon stands, so a request in mid-turn does not make it jump. With the icon
// at 0.4 on its way to 1, a second press animates from 0.4 to 2 in the same 200 ms. Stopping a
// turn midway emits no finished signal, so this does not trigger the chained turn.
void AnimatedRotationWidget::turn() {
    _turns += 1;
    _animation->stop();
    _animation->setStartValue(_icon->turns());
    _animation->setEndValue(_turns);
    _animation->start();
}

QSize AnimatedRotationWidget::sizeHint() const {
    // With no side margin, an 18 by 18 icon gives 26 by 26.
    return _icon->sizeHint() + QSize(2 * (kPadding + _look.sideMargin), 2 * kPadding);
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
    // The patch leaves out the side margins, though they still belong to the clickable area.
    path.addRoundedRect(QRectF(rect().adjusted(_look.sideMargin, 0, -_look.sideMargin, 0)), kRadius, kRadius);
    painter.fillPath(path, MyTheme::theme(MyTheme::brightnessOf(this)).*_look.patch);
}
