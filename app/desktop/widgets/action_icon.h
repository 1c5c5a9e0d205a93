#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <functional>

class SvgIcon;

struct ActionIconStyle {
    static constexpr int kIconSize = 12;
    static constexpr int kBoxSize = 27;
    static constexpr int kTooltipDelayMs = 1000;
};

// A square icon button of the title bar. Without `onTap` it is disabled and its icon grey; a close
// button turns red under the pointer with a white icon.
class ActionIcon : public QAbstractButton {
    Q_OBJECT
public:
    ActionIcon(const QString& iconPath, const QString& tooltip, std::function<void()> onTap,
               bool isClose = false, int iconSize = ActionIconStyle::kIconSize,
               int boxSize = ActionIconStyle::kBoxSize, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    QSize sizeHint() const override { return {_boxSize, _boxSize}; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateIconColor();

    SvgIcon* _icon;
    QString _tooltip;
    bool _isClose;
    int _boxSize;
    bool _hovered = false;
    QTimer _tooltipTimer;
};
