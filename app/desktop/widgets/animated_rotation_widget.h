#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;
class SvgIcon;

// An icon button that turns its icon once (200 ms) on every press, then runs `onPressed`. Hover
// changes go to `onHover`; while hovered it sits on a rounded patch of the theme's hover colour.
class AnimatedRotationWidget : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;
    static constexpr int kPadding = 4;
    static constexpr int kRadius = 6;

    AnimatedRotationWidget(SvgIcon* icon, std::function<void()> onPressed,
                           std::function<void(bool hovered)> onHover = {}, QWidget* parent = nullptr);

    // The full turns asked so far; the icon reaches them by animation.
    double turns() const { return _turns; }
    SvgIcon* icon() const { return _icon; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SvgIcon* _icon;
    QVariantAnimation* _animation;
    std::function<void(bool)> _onHover;
    double _turns = 0;
    bool _hovered = false;
};
