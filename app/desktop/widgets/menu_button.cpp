#include "menu_button.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

MenuButton::MenuButton(QWidget* child, QColor color, QColor hoverColor, QString tooltip,
                       std::function<void()> onPressed, QMargins padding, QWidget* parent)
    : QAbstractButton(parent), _child(child), _color(color), _hoverColor(hoverColor),
      _tooltip(std::move(tooltip)), _padding(padding) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_tooltip);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(_padding);
    if (_child) {
        _child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(_child, 0, Qt::AlignCenter);
    }
    _tooltipTimer.setSingleShot(true);
    _tooltipTimer.setInterval(MenuButtonStyle::kTooltipDelayMs);
    connect(&_tooltipTimer, &QTimer::timeout, this, &MenuButton::showTooltip);
    if (onPressed) connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
}

QSize MenuButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void MenuButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    _tooltipTimer.start();
    update();
    QAbstractButton::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
    _hovered = false;
    _tooltipTimer.stop();
    QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(event);
}

bool MenuButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true; // shown by our own, shorter delay
    return QAbstractButton::event(event);
}

void MenuButton::showTooltip() {
    if (_hovered && !_tooltip.isEmpty()) QToolTip::showText(QCursor::pos(), _tooltip, this);
}

void MenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).marginsRemoved(QMarginsF(_padding)), MenuButtonStyle::kRadius,
                        MenuButtonStyle::kRadius);
    painter.fillPath(path, backgroundColor());
}
