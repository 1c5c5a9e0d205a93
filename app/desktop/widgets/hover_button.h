#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QTimer>

#include <functional>

// The base of the small icon buttons: a child centred inside `padding`, a hover flag, and a tooltip
// shown after the pointer rests for `tooltipDelayMs` (instead of the style's own delay). A click runs
// `onTap`; subclasses paint the hover state and may react to it in `hoverChanged`.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(QWidget* child, QString tooltip, int tooltipDelayMs, std::function<void()> onTap,
                QMargins padding = {}, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    // The text the tooltip shows (empty: none).
    virtual QString tooltipText() const { return _tooltip; }
    void setTooltip(const QString& tooltip);
    QSize sizeHint() const override;

signals:
    void hoveredChanged(bool hovered);

protected:
    virtual void hoverChanged() {}
    QWidget* child() const { return _child; }
    QMargins padding() const { return _padding; }

    // Nothing of its own: the child draws the button; subclasses add their hover state.
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QWidget* _child;
    QString _tooltip;
    QMargins _padding;
    QTimer _tooltipTimer;
    bool _hovered = false;
};
