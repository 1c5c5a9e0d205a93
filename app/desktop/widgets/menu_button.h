#pragma once

#include "desktop/widgets/hover_button.h"

#include <QColor>

struct MenuButtonStyle {
    static constexpr int kRadius = 8;
    static constexpr int kTooltipDelayMs = 300;
};

// An icon button with rounded corners that takes `hoverColor` under the mouse and shows its tooltip
// after the mouse rests on it. Without `onPressed` a click does nothing.
class MenuButton : public HoverButton {
    Q_OBJECT
public:
    MenuButton(QWidget* child, QColor color, QColor hoverColor, QString tooltip,
               std::function<void()> onPressed = {}, QMargins padding = {}, QWidget* parent = nullptr);

    QColor backgroundColor() const { return isHovered() ? _hoverColor : _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    QColor _hoverColor;
};
