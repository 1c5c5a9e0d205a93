/*
 * Keeps one hover flag and drives the tooltip timer, the repaint and the signal from its changes.
 * Enter, leave, hide and disable events all end in setHovered, which lets repeats pass without
 * effect. The tooltip appears when the timer runs out with the flag still set.
 */
#include "desktop/widgets/hover_button.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolTip>

HoverButton::HoverButton(QWidget* child, QString tooltip, int tooltipDelayMs, std::function<void()> onTap,
                         QMargins padding, QWidget* parent)
    : QAbstractButton(parent), _child(child), _tooltip(std::move(tooltip)), _padding(padding) {
    setAccessibleName(_tooltip);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(_padding);
    if (_child) {
        // The child covers the button, so without this it would take the presses meant for the
        // button.
        _child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(_child, 0, Qt::AlignCenter);
    }
    _tooltipTimer.setSingleShot(true);
    _tooltipTimer.setInterval(tooltipDelayMs);
    connect(&_tooltipTimer, &QTimer::timeout, this, [this] {
        // Read when the timer fires, so a text changed during the wait, or computed by an
        // override, is the one shown.
        const auto text = tooltipText();
        if (_hovered && !text.isEmpty()) QToolTip::showText(QCursor::pos(), text, this);
    });
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void HoverButton::setTooltip(const QString& tooltip) {
    _tooltip = tooltip;
    setAccessibleName(tooltip);
}

QSize HoverButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void HoverButton::setHovered(bool hovered) {
    // A button hidden under the pointer is already reset here, so a later leave event must not
    // signal a second time.
    if (_hovered == hovered) return;
    _hovered = hovered;
    if (hovered) {
        _tooltipTimer.start();
    } else {
        _tooltipTimer.stop();
        QToolTip::hideText();
    }
    hoverChanged();
    update();
    emit hoveredChanged(hovered);
}

void HoverButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

bool HoverButton::event(QEvent* event) {
    // Swallowed so that Qt's own tooltip handling does not run beside the timer.
    if (event->type() == QEvent::ToolTip) return true; // shown by the own timer
    // A button hidden or disabled under the pointer gets no leave event.
    if (event->type() == QEvent::Hide || (event->type() == QEvent::EnabledChange && !isEnabled()))
        setHovered(false);
    return QAbstractButton::event(event);
}
