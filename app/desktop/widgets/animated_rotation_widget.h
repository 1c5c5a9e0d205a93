#pragma once

#include "observable.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QPointer>

#include <functional>

class QVariantAnimation;
class SvgIcon;
struct ThemeData;

// An icon button that turns its icon once (200 ms) on every press, then runs `onPressed`. Hover
// changes go to `onHover`; while hovered it sits on a rounded patch of a theme colour. Given a
// `spinning` flag (RefreshWidget) it also keeps turning, a turn at a time, while the flag is true;
// a turn in progress completes when it goes false.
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
    bool isTurning() const;
    SvgIcon* icon() const { return _icon; }
    QSize sizeHint() const override;

protected:
    // What sets one kind of the button apart: a margin beside the patch, the patch's colour and
    // the pace of a turn.
    struct Look {
        int sideMargin;
        QColor ThemeData::*patch;
        QEasingCurve::Type easing;
    };

    AnimatedRotationWidget(SvgIcon* icon, std::function<void()> onPressed, std::function<void(bool)> onHover,
                           const Observable<bool>* spinning, const Look& look, QWidget* parent);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void turn();
    bool isSpinning() const { return _spinning && _spinning->value(); }

    SvgIcon* _icon;
    QVariantAnimation* _animation;
    std::function<void(bool)> _onHover;
    // The flag belongs to the caller and may go first.
    QPointer<const Observable<bool>> _spinning;
    Look _look;
    double _turns = 0;
    bool _hovered = false;
};
