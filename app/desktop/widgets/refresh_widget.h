#pragma once

#include "observable.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QVariantAnimation;
class SvgIcon;

// A refresh button whose icon turns once (200 ms) on every press and keeps turning, a turn at a
// time, while the caller's `spinning` flag is true; a turn in progress completes when it goes false.
class RefreshWidget : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;
    static constexpr int kPadding = 4;
    static constexpr int kSideMargin = 1;
    static constexpr int kRadius = 6;

    RefreshWidget(SvgIcon* icon, std::function<void()> onPressed, const Observable<bool>& spinning,
                  QWidget* parent = nullptr);

    // The full turns asked so far; the icon reaches them by animation.
    double turns() const { return _turns; }
    bool isTurning() const;
    SvgIcon* icon() const { return _icon; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void turn();

    SvgIcon* _icon;
    QVariantAnimation* _animation;
    // The flag belongs to the caller and may go first.
    QPointer<const Observable<bool>> _spinning;
    double _turns = 0;
    bool _hovered = false;
};
