#pragma once

#include "common/widgets/gestures.h"
#include "common/widgets/standard_gestures.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>

class FFI;
class QTouchEvent;

// Touch and pen gestures over a session view (its child, a pointer region) become remote cursor
// moves and button events, a pinch becomes touch scale events and a three-finger vertical drag
// wheel steps. Mouse and trackpad input is left to the pointer region: every handler ignores
// devices that are not touch based. Gesture windows run on `clock` (the program's timers when none).
class RawTouchGestureDetectorRegion : public QWidget {
    Q_OBJECT
public:
    RawTouchGestureDetectorRegion(FFI* ffi, QWidget* child, bool isCamera, GestureClock* clock = nullptr,
                                  QWidget* parent = nullptr);
    ~RawTouchGestureDetectorRegion() override;

protected:
    bool event(QEvent* event) override;

private:
    void bindRecognizers();
    void handleTouch(QTouchEvent* event);
    void dispatch(const GesturePointerEvent& event);
    bool isTouchBased() const;
    bool isAndroid() const;
    bool isInRemoteImage(QPointF local) const;
    bool inRelativeMouseMode() const;
    void run(QCoro::Task<> task);

    QCoro::Task<bool> moveCursor(QPointF local);
    QCoro::Task<> onTapUp(GesturePointerEvent up);
    QCoro::Task<> onDoubleTapDown(GesturePointerEvent down);
    QCoro::Task<> onDoubleTap();
    QCoro::Task<> onLongPressDown(GesturePointerEvent down);
    QCoro::Task<> onLongPress();
    QCoro::Task<> onLongPressMoveUpdate(GesturePointerEvent move);
    QCoro::Task<> onLongPressUp();
    QCoro::Task<> onDoubleFinerTap(PointerDeviceKind kind);
    QCoro::Task<> onOneFingerPanStart(ScaleUpdate start);
    QCoro::Task<> onOneFingerPanUpdate(ScaleUpdate update);
    QCoro::Task<> onOneFingerPanEnd();
    QCoro::Task<> onTwoFingerScaleUpdate(ScaleUpdate update);
    QCoro::Task<> onTwoFingerScaleEnd();
    QCoro::Task<> onThreeFingerVerticalDragUpdate(ScaleUpdate update);
    QCoro::Task<> sendScale(int value);

    QPointer<FFI> _ffi;
    const bool _isCamera;
    std::unique_ptr<GestureClock> _ownClock;
    GestureClock& _clock;
    GestureArena _arena;
    // In the order they take part in each pointer's arena.
    TapGestureRecognizer _tap{_arena, _clock};
    DoubleTapGestureRecognizer _doubleTap{_arena, _clock};
    LongPressGestureRecognizer _longPress{_arena, _clock};
    HoldTapMoveGestureRecognizer _holdTapMove{_arena, _clock};
    DoubleFinerTapGestureRecognizer _doubleFinerTap{_arena, _clock};
    CustomTouchGestureRecognizer _customTouch{_arena, _clock};
    std::set<int> _touching;

    std::optional<PointerDeviceKind> _deviceKind;
    std::optional<GesturePointerEvent> _pendingTapDown;
    QPointF _tapPosition;
    QPointF _longPressPosition;
    qint64 _longPressTime = 0;
    bool _panActive = false;
    QPointF _twoFingerTapPosition;
    double _lastScale = 1.0;
    double _scrollAccumulator = 0;
};
