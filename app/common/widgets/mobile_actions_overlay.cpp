/*
 * Lays a draggable bar of four buttons over its parent widget and keeps it in place as that widget
 * or the canvas scale changes. Size and position changes go through relayout, which swaps a
 * position with a negative coordinate for the default place and clamps other positions to the
 * parent. Corrections and drags are announced by positionChanged, which bindPosition connects to
 * the stored position. Coordinates are relative to the parent, whose resizes arrive through an
 * event filter.
 */
#include "mobile_actions_overlay.h"

#include "common/draggable_positions.h"
#include "images.h"
#include "overlay_dialog_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr double kMinScale = 0.85;
constexpr double kBottomOffset = 125;
constexpr QRgb kBarBackground = 0xCC222222;
constexpr int kIconSize = 20;
} // namespace

MobileActionsOverlay::MobileActionsOverlay(MobileActions actions, double canvasScale, QWidget* overlay)
    : QWidget(overlay), _scale(barScale(canvasScale)) {
    setObjectName(u"mobileActions"_qs);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(addButton(u"back"_qs, u"mobileBack"_qs, actions.onBack));
    row->addWidget(addButton(u"home"_qs, u"mobileHome"_qs, actions.onHome));
    row->addWidget(addButton(u"apps"_qs, u"mobileApps"_qs, actions.onApps));
    row->addWidget(addButton(u"close"_qs, u"mobileHide"_qs, actions.onHide));
    // The filter reports overlay resizes, and relayout runs before show so that the bar first
    // appears at its proper size and place. While the overlay still has no size, the computed x is
    // negative, so the next resize places the bar afresh.
    if (overlay) overlay->installEventFilter(this);
    relayout();
    show();
    raise();
}

double MobileActionsOverlay::barScale(double canvasScale) {
    // The floor applies below a canvas scale of 0.425: 0.3 gives 0.6, raised to 0.85, while 0.5
    // gives 1.0.
    return qMax(canvasScale * 2, kMinScale);
}

QPointF MobileActionsOverlay::computeOverlayPosition(QSizeF screen, double scale) {
    return {(screen.width() - kBaseWidth * scale) / 2, screen.height() - kBottomOffset * scale};
}

QPointF MobileActionsOverlay::keepOnScreen(QPointF position, QSizeF screen, double scale) {
    // A bar larger than the screen gets a limit of 0, which keeps the range given to qBound valid
    // and pins the bar to the left or top edge. On a 1000 × 800 screen at scale 1 the limits are
    // 800 and 755.
    const double maxX = qMax(0.0, screen.width() - kBaseWidth * scale);
    const double maxY = qMax(0.0, screen.height() - kBaseHeight * scale);
    return {qBound(0.0, position.x(), maxX), qBound(0.0, position.y(), maxY)};
}

QToolButton* MobileActionsOverlay::addButton(const QString& icon, const QString& name,
                                             std::function<void()> action) {
    auto button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(
        QIcon(svgPixmap(u":/assets/icons/%1.svg"_qs.arg(icon), QSize(kIconSize, kIconSize), Qt::white)));
    // An unset action leaves a button that does nothing, since calling an empty std::function
    // would throw.
    connect(button, &QToolButton::clicked, this, [action] {
        if (action) action();
    });
    return button;
}

void MobileActionsOverlay::setCanvasScale(double canvasScale) {
    _scale = barScale(canvasScale);
    relayout();
}

void MobileActionsOverlay::setPosition(QPointF position) {
    _position = position;
    relayout();
}

void MobileActionsOverlay::relayout() {
    const QSizeF screen = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
    setFixedSize(qRound(kBaseWidth * _scale), qRound(kBaseHeight * _scale));
    const QPointF placed = (_position.x() < 0 || _position.y() < 0) ? computeOverlayPosition(screen, _scale)
                                                                    : keepOnScreen(_position, screen, _scale);
    // The requested position is already in _position, so the signal reports only a correction. A
    // position accepted as it stands has to be announced by the caller.
    if (placed != _position) {
        _position = placed;
        emit positionChanged(_position);
    }
    move(_position.toPoint());
}

void MobileActionsOverlay::bindVisibility(OverlayDialogManager* manager) {
    setVisible(manager->mobileActionsOverlayVisible());
    connect(manager, &OverlayDialogManager::mobileActionsOverlayVisibleChanged, this, &QWidget::setVisible);
}

void MobileActionsOverlay::bindPosition(DraggableKeyPosition* position) {
    if (!position) return;
    const QSizeF screen = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
    if (position->isInvalid())
        position->update(computeOverlayPosition(screen, _scale));
    else
        position->tryAdjust(kBaseWidth, kBaseHeight, _scale, screen);
    setPosition(position->pos());
    // Connected after the first setPosition, so a correction made there is not written back to the
    // store. With the stored position as context object, the connection ends when that object is
    // destroyed.
    connect(this, &MobileActionsOverlay::positionChanged, position,
            [position](QPointF moved) { position->update(moved); });
}

bool MobileActionsOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void MobileActionsOverlay::mousePressEvent(QMouseEvent* event) {
    _dragOffset = event->position();
    event->accept();
}

void MobileActionsOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF before = _position;
    // Subtracting the grab point keeps the same spot of the bar under the pointer. relayout is
    // silent about an accepted position, so the comparison below announces the move.
    setPosition(mapToParent(event->position()) - _dragOffset);
    if (_position != before) emit positionChanged(_position);
    event->accept();
}

void MobileActionsOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBarBackground));
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

MobileActionsOverlay* makeMobileActionsOverlayEntry(QWidget* overlay, MobileActions actions,
                                                    double canvasScale) {
    return new MobileActionsOverlay(std::move(actions), canvasScale, overlay);
}
