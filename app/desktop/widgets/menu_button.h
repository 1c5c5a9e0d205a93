#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QTimer>

#include <functional>

struct MenuButtonStyle {
    static constexpr int kRadius = 8;
    static constexpr int kTooltipDelayMs = 300;
};

// An icon button with rounded corners that takes `hoverColor` under the mouse and shows its tooltip
// after the mouse rests on it. Without `onPressed` a click does nothing.
class MenuButton : public QAbstractButton {
    Q_OBJECT
public:
    MenuButton(QWidget* child, QColor color, QColor hoverColor, QString tooltip,
               std::function<void()> onPressed = {}, QMargins padding = {}, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    QColor backgroundColor() const { return _hovered ? _hoverColor : _color; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showTooltip();

    QWidget* _child;
    QColor _color;
    QColor _hoverColor;
    QString _tooltip;
    QMargins _padding;
    QTimer _tooltipTimer;
    bool _hovered = false;
};
