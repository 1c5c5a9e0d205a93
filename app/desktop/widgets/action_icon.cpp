#include "desktop/widgets/action_icon.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolTip>

namespace {
const QColor kCloseHover(0xFFC42B1Cu);
} // namespace

ActionIcon::ActionIcon(const QString& iconPath, const QString& tooltip, std::function<void()> onTap,
                       bool isClose, int iconSize, int boxSize, QWidget* parent)
    : QAbstractButton(parent), _icon(new SvgIcon(iconPath, iconSize)), _tooltip(tooltip), _isClose(isClose),
      _boxSize(boxSize) {
    setFixedSize(boxSize, boxSize);
    setAccessibleName(tooltip);
    setEnabled(bool(onTap));
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(_icon, 0, Qt::AlignCenter);
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    _tooltipTimer.setSingleShot(true);
    _tooltipTimer.setInterval(ActionIconStyle::kTooltipDelayMs);
    connect(&_tooltipTimer, &QTimer::timeout, this, [this] {
        if (_hovered && !_tooltip.isEmpty()) QToolTip::showText(QCursor::pos(), _tooltip, this);
    });
    updateIconColor();
}

void ActionIcon::updateIconColor() {
    if (!isEnabled())
        _icon->setColor(QColor(Qt::gray));
    else if (_isClose && _hovered)
        _icon->setColor(QColor(Qt::white));
    else
        _icon->setColor(std::nullopt);
}

void ActionIcon::enterEvent(QEnterEvent* event) {
    _hovered = true;
    _tooltipTimer.start();
    updateIconColor();
    update();
    QAbstractButton::enterEvent(event);
}

void ActionIcon::leaveEvent(QEvent* event) {
    _hovered = false;
    _tooltipTimer.stop();
    QToolTip::hideText();
    updateIconColor();
    update();
    QAbstractButton::leaveEvent(event);
}

bool ActionIcon::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true; // shown by our own, longer delay
    return QAbstractButton::event(event);
}

void ActionIcon::paintEvent(QPaintEvent*) {
    if (!_hovered || !isEnabled()) return;
    QPainter painter(this);
    painter.fillRect(rect(), _isClose ? kCloseHover : MyTheme::theme(MyTheme::brightnessOf(this)).hover);
}
