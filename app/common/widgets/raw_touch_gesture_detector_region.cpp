/*
 * Turns touch events on a session view into remote mouse, wheel and scale input. event() passes
 * touches to handleTouch(), which makes one GesturePointerEvent per changed finger; dispatch()
 * enters a new finger with the recognizers and then feeds the arena. The recognizers' callbacks,
 * set in bindRecognizers(), start coroutine handlers that share the device kind, the held-back tap
 * down, the stored positions and the pan flag. One handler can still be suspended when the next
 * one starts, so the order of state changes around each co_await matters.
 */
#include "common/widgets/raw_touch_gesture_detector_region.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "window_context.h"

#include <QPointingDevice>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {
// A pan that starts this soon after a long-press down begins where the finger first touched.
constexpr qint64 kLongPressPanWindowMs = 500;
// Vertical three-finger movement per wheel step, in quarters of a logical pixel.
constexpr double kScrollDivisor = 4;

// Without a device the input counts as touch. A touchpad is reported as trackpad, which
// isTouchBased() rejects, so the handlers that check it leave that input alone.
PointerDeviceKind touchKind(const QPointingDevice* device) {
    if (!device) return PointerDeviceKind::touch;
    switch (device->type()) {
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerDeviceKind::invertedStylus
                                                                               : PointerDeviceKind::stylus;
    case QInputDevice::DeviceType::TouchPad: return PointerDeviceKind::trackpad;
    default: return PointerDeviceKind::touch;
    }
}
} // namespace

// Without a clock from the caller the region makes and owns one. A clock passed in stays the
// caller's and must outlive the region, since only a reference to it is kept.
RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(FFI* ffi, QWidget* child, bool isCamera,
                                                             GestureClock* clock, QWidget* parent)
    : QWidget(parent), _ffi(ffi), _isCamera(isCamera),
      _ownClock(clock ? nullptr : std::make_unique<QtGestureClock>()), _clock(clock ? *clock : *_ownClock) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    // Accepted touches are not turned into mouse presses for the pointer region beneath.
    setAttribute(Qt::WA_AcceptTouchEvents);
    bindRecognizers();
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion() = default;

// A QCoro task runs at once up to its first suspension, so what a handler sets before that is in
// place when the recognizer callback returns; the rest goes on detached.
void RawTouchGestureDetectorRegion::run(QCoro::Task<> task) {
    detach(std::move(task), u"[TouchGesture] "_qs);
}

void RawTouchGestureDetectorRegion::bindRecognizers() {
    _tap.onTapDown = [this](const GesturePointerEvent& down) {
        _deviceKind = down.kind;
        if (!isTouchBased()) return;
        _tapPosition = down.localPosition;
        // The press is not sent yet, because the finger may still start a pan or a pinch.
        // onTapUp() or onOneFingerPanStart() uses it up, and a two-finger start drops it.
        _pendingTapDown = down;
    };
    _tap.onTapUp = [this](const GesturePointerEvent& up) { run(onTapUp(up)); };
    _doubleTap.onDoubleTapDown = [this](const GesturePointerEvent& down) { run(onDoubleTapDown(down)); };
    _doubleTap.onDoubleTap = [this] { run(onDoubleTap()); };
    _longPress.onLongPressDown = [this](const GesturePointerEvent& down) { run(onLongPressDown(down)); };
    _longPress.onLongPress = [this] { run(onLongPress()); };
    _longPress.onLongPressMoveUpdate = [this](const GesturePointerEvent& move) { run(onLongPressMoveUpdate(move)); };
    _longPress.onLongPressUp = [this] { run(onLongPressUp()); };
    // Hold-and-drag only records the device kind; its updates and its end send nothing.
    _holdTapMove.onHoldDragStart = [this](PointerDeviceKind kind) { _deviceKind = kind; };
    _holdTapMove.onHoldDragUpdate = [](const GesturePointerEvent&, QPointF) {};
    _holdTapMove.onHoldDragEnd = [] {};
    _doubleFinerTap.onDoubleFinerTapDown = [this](const GesturePointerEvent& down) {
        _deviceKind = down.kind;
        if (isTouchBased()) _twoFingerTapPosition = down.localPosition;
    };
    _doubleFinerTap.onDoubleFinerTap = [this](PointerDeviceKind kind) { run(onDoubleFinerTap(kind)); };
    _customTouch.onOneFingerPanStart = [this](const ScaleUpdate& start) { run(onOneFingerPanStart(start)); };
    _customTouch.onOneFingerPanUpdate = [this](const ScaleUpdate& update) { run(onOneFingerPanUpdate(update)); };
    _customTouch.onOneFingerPanEnd = [this] { run(onOneFingerPanEnd()); };
    _customTouch.onOneFingerPanCancel = [this] { _panActive = false; };
    _customTouch.onTwoFingerScaleStart = [this](const ScaleUpdate&) { _pendingTapDown.reset(); };
    _customTouch.onTwoFingerScaleUpdate = [this](const ScaleUpdate& update) { run(onTwoFingerScaleUpdate(update)); };
    _customTouch.onTwoFingerScaleEnd = [this] { run(onTwoFingerScaleEnd()); };
    _customTouch.onThreeFingerVerticalDragUpdate = [this](const ScaleUpdate& update) {
        run(onThreeFingerVerticalDragUpdate(update));
    };
}

bool RawTouchGestureDetectorRegion::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(static_cast<QTouchEvent*>(event));
        // Qt sends the later updates of a touch only to a widget that accepted its begin.
        event->accept();
        return true;
    default: return QWidget::event(event);
    }
}

void RawTouchGestureDetectorRegion::handleTouch(QTouchEvent* event) {
    const PointerDeviceKind kind = touchKind(event->pointingDevice());
    if (event->type() == QEvent::TouchCancel) {
        // A copy, because dispatch() erases each pointer from _touching during the loop.
        const auto touching = _touching;
        for (const int pointer : touching)
            dispatch({GesturePointerType::cancel, pointer, {}, {}, 0, kind});
        return;
    }
    for (const auto& point : event->points()) {
        GesturePointerEvent gesture;
        gesture.pointer = point.id();
        gesture.localPosition = point.position();
        gesture.position = mapTo(window(), point.position());
        gesture.kind = kind;
        switch (point.state()) {
        case QEventPoint::State::Pressed: gesture.type = GesturePointerType::down; break;
        case QEventPoint::State::Updated: gesture.type = GesturePointerType::move; break;
        case QEventPoint::State::Released:
            gesture.type = GesturePointerType::up;
            gesture.buttons = 0;
            break;
        // A finger that has not moved yields no event.
        default: continue;
        }
        dispatch(gesture);
    }
}

void RawTouchGestureDetectorRegion::dispatch(const GesturePointerEvent& event) {
    if (event.type == GesturePointerType::down) {
        _touching.insert(event.pointer);
        for (TapTrackingRecognizer* recognizer : std::initializer_list<TapTrackingRecognizer*>{
                 &_tap, &_doubleTap, &_longPress, &_holdTapMove, &_doubleFinerTap, &_customTouch})
            recognizer->addPointer(event);
    } else if (!_touching.contains(event.pointer)) {
        // A pointer that has ended or been cancelled, or whose press was not seen here, is
        // dropped.
        return;
    }
    if (event.type == GesturePointerType::up || event.type == GesturePointerType::cancel)
        _touching.erase(event.pointer);
    _arena.dispatch(event);
}

// False until a first gesture has recorded a device kind.
bool RawTouchGestureDetectorRegion::isTouchBased() const {
    return _deviceKind && (*_deviceKind == PointerDeviceKind::touch || *_deviceKind == PointerDeviceKind::stylus ||
                           *_deviceKind == PointerDeviceKind::invertedStylus);
}

// Also false once the session object is gone, so callers that go on to use _ffi check it
// themselves.
bool RawTouchGestureDetectorRegion::isAndroid() const {
    return _ffi && _ffi->ffiModel().peerInfo().platform == u"Android"_qs;
}

bool RawTouchGestureDetectorRegion::isInRemoteImage(QPointF local) const {
    return _ffi && _ffi->cursorModel().isInRemoteRect(local);
}

bool RawTouchGestureDetectorRegion::inRelativeMouseMode() const {
    return _ffi && _ffi->inputModel().relativeMouseMode.value();
}

// Gives false without a session; onTapUp() and onLongPress() send no click after a false result.
QCoro::Task<bool> RawTouchGestureDetectorRegion::moveCursor(QPointF local) {
    if (!_ffi) co_return false;
    co_return co_await _ffi->cursorModel().move(local.x(), local.y());
}

// Every handler below awaits its calls in order; the region may be gone after any of them.

QCoro::Task<> RawTouchGestureDetectorRegion::onTapUp(GesturePointerEvent up) {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    const bool pending = _pendingTapDown.has_value();
    _pendingTapDown.reset();
    if (!isTouchBased()) co_return;
    const bool moved = co_await moveCursor(up.localPosition);
    if (!self || !moved || !_ffi) co_return;
    // The press goes out only if the tap down was still held back and no pan is running.
    // _panActive is read after the move because a pan may have started meanwhile.
    if (pending && !_panActive) {
        co_await _ffi->inputModel().tapDown(MouseButtons::left);
        if (!self || !_ffi) co_return;
    }
    co_await _ffi->inputModel().tapUp(MouseButtons::left);
}

// onDoubleTap() clicks without moving, so the cursor is placed and the position stored here.
QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTapDown(GesturePointerEvent down) {
    _deviceKind = down.kind;
    if (!isTouchBased()) co_return;
    _tapPosition = down.localPosition;
    co_await moveCursor(_tapPosition);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTap() {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    if (!isTouchBased() || !_ffi) co_return;
    // In touch mode no clicks follow a blocked move, since they would land wherever the cursor was
    // left.
    if (_ffi->ffiModel().touchMode() && _ffi->cursorModel().lastMoveBlocked()) co_return;
    if (!isInRemoteImage(_tapPosition)) co_return;
    co_await _ffi->inputModel().tap(MouseButtons::left);
    if (!self || !_ffi) co_return;
    co_await _ffi->inputModel().tap(MouseButtons::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressDown(GesturePointerEvent down) {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    _deviceKind = down.kind;
    if (!isTouchBased()) co_return;
    _tapPosition = _longPressPosition = down.localPosition;
    if (!isInRemoteImage(_longPressPosition)) co_return;
    // Read by onOneFingerPanStart() to recognize a pan that grew out of this press.
    _longPressTime = _clock.nowMs();
    // An Android peer gets the left button held from here until onLongPressUp(), with moves in
    // between; other peers get a right click in onLongPress().
    if (!isAndroid()) co_return;
    co_await moveCursor(_longPressPosition);
    if (!self || !_ffi) co_return;
    co_await _ffi->inputModel().tapDown(MouseButtons::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPress() {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    if (!isTouchBased() || isAndroid()) co_return;
    const bool moved = co_await moveCursor(_longPressPosition);
    if (!self || !moved || !_ffi) co_return;
    co_await _ffi->inputModel().tap(MouseButtons::right);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressMoveUpdate(GesturePointerEvent move) {
    if (!isAndroid() || !isTouchBased() || !isInRemoteImage(move.localPosition)) co_return;
    co_await moveCursor(move.localPosition);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressUp() {
    if (!isTouchBased() || !_ffi) co_return;
    co_await _ffi->inputModel().tapUp(MouseButtons::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleFinerTap(PointerDeviceKind kind) {
    _deviceKind = kind;
    if (!isTouchBased() || !_ffi || !isInRemoteImage(_twoFingerTapPosition)) co_return;
    co_await _ffi->inputModel().tap(MouseButtons::right);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanStart(ScaleUpdate start) {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    // Copied and cleared before the first co_await, so a tap up handled meanwhile does not press
    // the button as well.
    const auto pending = _pendingTapDown;
    _pendingTapDown.reset();
    if (start.kind) _deviceKind = start.kind;
    if (!isTouchBased() || !_ffi) co_return;
    if (pending) {
        co_await moveCursor(pending->localPosition);
        if (!self || !_ffi) co_return;
    }
    // A pan that starts on a blocked spot or outside the image returns before _panActive is set,
    // and onOneFingerPanUpdate() ignores moves without that flag.
    if (_ffi->cursorModel().shouldBlock(start.localFocalPoint)) co_return;
    if (!isInRemoteImage(start.localFocalPoint)) co_return;
    _panActive = true;
    _ffi->cursorModel().trySetRemoteWindowCoords();
    // With a press at 1000 ms, a pan starting at 1400 is 400 ms later and first moves the cursor
    // back to the pressed point; one starting at 1600 does not.
    if (_clock.nowMs() - _longPressTime < kLongPressPanWindowMs) {
        co_await moveCursor(_longPressPosition);
        if (!self || !_ffi) co_return;
    }
    // The button goes down before the move to the current finger position, so the peer sees a drag
    // from the earlier point. In relative mouse mode no button is pressed.
    if (!inRelativeMouseMode()) {
        co_await _ffi->inputModel().sendMouse(u"down"_qs, MouseButtons::left);
        if (!self) co_return;
    }
    co_await moveCursor(start.localFocalPoint);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(ScaleUpdate update) {
    if (!isTouchBased() || !_ffi || !_panActive || _ffi->cursorModel().shouldBlock(update.localFocalPoint)) co_return;
    // Relative mode sends the bare finger movement; otherwise the cursor model gets the finger
    // position too.
    if (inRelativeMouseMode())
        co_await _ffi->inputModel().sendMobileRelativeMouseMove(update.focalPointDelta.x(), update.focalPointDelta.y());
    else
        co_await _ffi->cursorModel().updatePan(update.focalPointDelta, update.localFocalPoint);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanEnd() {
    _panActive = false;
    if (!isTouchBased() || !_ffi) co_return;
    _ffi->cursorModel().clearRemoteWindowCoords();
    // The pan start pressed no button in relative mode, so there is none to release.
    if (inRelativeMouseMode()) co_return;
    co_await _ffi->inputModel().sendMouse(u"up"_qs, MouseButtons::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(ScaleUpdate update) {
    if (!isTouchBased()) co_return;
    // The scale change goes out in thousandths: from 1.0 to 1.25 gives 250. A change below one
    // thousandth truncates to 0 and is not sent; onTwoFingerScaleEnd() sends 0 when the pinch
    // ends.
    const int delta = int(std::trunc((update.scale - _lastScale) * 1000));
    _lastScale = update.scale;
    if (delta != 0 && !_isCamera) co_await sendScale(delta);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd() {
    QPointer<RawTouchGestureDetectorRegion> self = this;
    if (!isTouchBased() || _isCamera) co_return;
    co_await sendScale(0);
    if (!self || !_ffi) co_return;
    co_await _ffi->inputModel().sendMouse(u"up"_qs, MouseButtons::left);
}

// The value travels as the JSON text of a touch scale event, addressed by the session id.
QCoro::Task<> RawTouchGestureDetectorRegion::sendScale(int value) {
    // The peer takes no touch input without the keyboard-and-mouse permission.
    if (!_ffi || !_ffi->context() || !_ffi->ffiModel().keyboard()) co_return;
    const auto text = QString::fromStdString(PointerEventToCore{u"touch"_qs, u"scale"_qs, value}.toJson().dump());
    co_await _ffi->context()->platformFFI().bind().sessionSendPointer(_ffi->sessionId(), text);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onThreeFingerVerticalDragUpdate(ScaleUpdate update) {
    // Android peers have no use for it.
    if (!_ffi || isAndroid()) co_return;
    // Movement adds up over updates: 3 pixels give 0.75 and no step, 3 more give 1.5 and one step.
    // The sum then restarts from 0, and a single update sends at most one step however far it
    // went.
    _scrollAccumulator += update.focalPointDelta.y() / kScrollDivisor;
    int step = 0;
    if (_scrollAccumulator > 1)
        step = 1;
    else if (_scrollAccumulator < -1)
        step = -1;
    if (step == 0) co_return;
    _scrollAccumulator = 0;
    co_await _ffi->inputModel().scroll(step);
}
