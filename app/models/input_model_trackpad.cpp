// The trackpad path of the input model (pan, pinch, fling), the touch pan message and the mobile
// action buttons.
#include "models/input_model.h"

#include "common/core_facts_cache.h"
#include "detach.h"
#include "models/input_constants.h"
#include "models/model.h"
#include "window_context.h"

#include <cmath>

namespace {

// Scales Linux deltas before they are cut to whole steps: a filtered delta of 10 is worth 0.6 of a
// step, so one such update alone sends nothing.
constexpr double kLinuxTrackpadFactor = 0.06;
// Applied once a tick. Without the Linux factor a fling released at 10 sends 75 steps and ends on
// the 76th tick, where 0.988 truncates to 0.
constexpr double kFlingDecay = 0.97;

} // namespace

void InputModel::sendCorePointer(const Json& message) {
    if (!keyboardPerm()) return; // the peer withheld keyboard and mouse control
    detach(core().sessionSendPointer(_sessionId, QString::fromStdString(message.dump())), u"session_send_pointer: "_qs);
}

void InputModel::sendTrackpad(int x, int y) {
    if (!keyboardPerm()) return;
    const QString text = QStringLiteral("{\"type\": \"trackpad\", \"x\": \"%1\", \"y\": \"%2\"}").arg(x).arg(y);
    detach(core().sessionSendMouse(_sessionId, text), u"session_send_mouse: "_qs);
}

// The scale and the fling flag are reset before the view checks, so a new touch halts a running
// fling in a view-only session too.
void InputModel::onPointerPanZoomStart(QPointF position) {
    _lastScale = 1.0;
    _stopFling = true;
    if (isViewOnly() || isViewCamera()) return;
    if (peerPlatform() == u"Android"_qs) handlePointerEvent(u"pan_start"_qs, position);
}

// Snaps a pan to one axis when that side is at least 1.6 times the other: (1, 5) becomes (0, 5),
// while (3, 2) stays diagonal. Deltas under 0.2 on both axes pass unchanged.
QPointF InputModel::filterTrackpadDeltaAxis(QPointF delta) const {
    const double ax = std::abs(delta.x());
    const double ay = std::abs(delta.y());
    if (ax < 0.2 && ay < 0.2) return delta;
    if (ay >= 1.6 * ax) return {0, delta.y()};
    if (ax >= 1.6 * ay) return {delta.x(), 0};
    return delta;
}

void InputModel::onPointerPanZoomUpdate(double scale, QPointF panDelta) {
    if (isViewOnly() || isViewCamera()) return;
    const auto platform = peerPlatform();
    if (platform != u"Android"_qs) {
        // Thousandths of scale since the previous update, not since the start: going from 1.0 to
        // 1.25 sends 250.
        const int step = int(std::trunc((scale - _lastScale) * 1000));
        _lastScale = scale;
        if (step != 0) {
            sendCorePointer(PointerEventToCore{u"touch"_qs, u"scale"_qs, step}.toJson());
            // An update that zooms does not pan as well; its pan delta is dropped.
            return;
        }
    }
    const QPointF filtered = filterTrackpadDeltaAxis(panDelta * _speedRatio);
    // Kept for the end of the gesture, which decides on a fling by it. It is stored before the
    // Linux factor, because flingTick applies that factor itself.
    _lastPanDelta = filtered;
    int x;
    int y;
    if (platform == u"Linux"_qs) {
        // Fractions add up across updates, so slow pans still move: with 10 twice, the first gives
        // 0.6 and sends 0, the second gives 1.2, sends 1 and keeps 0.2.
        _linuxRemainder += filtered * kLinuxTrackpadFactor;
        x = int(std::trunc(_linuxRemainder.x()));
        y = int(std::trunc(_linuxRemainder.y()));
        _linuxRemainder -= QPointF(x, y);
    } else {
        x = int(std::trunc(filtered.x()));
        y = int(std::trunc(filtered.y()));
        if (x == 0 && y == 0) {
            // Lets a slow pan move by one unit on its larger axis instead of being truncated away:
            // (0.4, 0.3) sends x = 1. At 0.1 or less nothing is sent, and a tie goes to y.
            const auto dominant = [](double v) { return v > 0.1 ? 1 : v < -0.1 ? -1 : 0; };
            if (std::abs(filtered.x()) > std::abs(filtered.y()))
                x = dominant(filtered.x());
            else
                y = dominant(filtered.y());
        }
    }
    if (x == 0 && y == 0) return;
    if (platform == u"Android"_qs)
        handlePointerEvent(u"pan_update"_qs, QPointF(x, y));
    else if (!isViewCamera())
        sendTrackpad(x, y);
}

void InputModel::onPointerPanZoomEnd(QPointF position) {
    if (isViewCamera()) return;
    if (peerPlatform() == u"Android"_qs) {
        handlePointerEvent(u"pan_end"_qs, position);
        return;
    }
    // Updates skip a step of 0, so this 0 cannot be mistaken for one of them.
    sendCorePointer(PointerEventToCore{u"touch"_qs, u"scale"_qs, 0}.toJson());
    // Must come before the flag is cleared: it may set _stopFling, and scheduleFling would then
    // refuse the new fling.
    waitLastFlingDone();
    _stopFling = false;
    // _lastPanDelta already carries the speed ratio, so scaling the limit keeps the threshold at a
    // raw delta of 2 at every speed.
    const double limit = 2 * _speedRatio;
    if (std::abs(_lastPanDelta.x()) > limit || std::abs(_lastPanDelta.y()) > limit) {
        _flingActive = true;
        scheduleFling(_lastPanDelta.x(), _lastPanDelta.y());
    }
    // Without this, a later gesture that ends without a pan would fling by the old delta.
    _lastPanDelta = QPointF();
}

// Arms the timer for one more step, or marks the fling as over. flingTick comes back here with the
// decayed delta after each step it sends.
void InputModel::scheduleFling(double x, double y) {
    if (isViewCamera()) return;
    if ((x != 0 || y != 0) && !_stopFling) {
        _flingDelta = QPointF(x, y);
        _flingTimer.start();
    } else {
        _flingActive = false;
    }
}

void InputModel::flingTick(double x, double y) {
    if (_stopFling) {
        _flingActive = false;
        return;
    }
    x *= kFlingDecay;
    y *= kFlingDecay;
    int stepX;
    int stepY;
    if (peerPlatform() == u"Linux"_qs) {
        stepX = int(std::trunc(x * kLinuxTrackpadFactor));
        stepY = int(std::trunc(y * kLinuxTrackpadFactor));
    } else {
        stepX = int(std::trunc(x));
        stepY = int(std::trunc(y));
    }
    // The unrounded delta is passed on, so the decay stays smooth. On Linux a fling from 20 sends
    // five steps of 1 and stops when 16.66 * 0.06 falls just below 1.
    if (stepX != 0 || stepY != 0) {
        sendTrackpad(stepX, stepY);
        scheduleFling(x, y);
    } else {
        _flingActive = false;
    }
}

// Cancels at once and does not wait: the flag turns away a tick that still arrives, and the timer
// is stopped.
void InputModel::waitLastFlingDone() {
    if (_flingActive) {
        _stopFling = true;
        _flingActive = false;
    }
    _flingTimer.stop();
}

QCoro::Task<> InputModel::updateTrackpadSpeed() {
    QPointer<InputModel> self = this;
    const auto speed = co_await core().sessionGetTrackpadSpeed(_sessionId);
    // The model may have been destroyed while the core was answering.
    if (!self) co_return;
    int value = speed.value_or(100);
    // A value out of range falls back to 100 and is not clamped to the nearer bound: 5 gives 100,
    // not 10. A value of 250 gives the ratio 2.5.
    if (value < 10 || value > 1000) value = 100;
    _trackpadSpeed = value;
    _speedRatio = value / 100.0;
}

void InputModel::handlePointerEvent(const QString& type, QPointF position) {
    if (checkPeerControlProtected(position.x(), position.y())) return;
    int x;
    int y;
    // A pan_update carries a movement, not a place, so it skips the position mapping that the
    // other types go through.
    if (type == u"pan_update"_qs) {
        x = int(std::trunc(position.x()));
        y = int(std::trunc(position.y()));
    } else {
        const bool move = type == u"pan_start"_qs || type == u"pan_end"_qs;
        const auto point = handlePointerDevicePos(u"touch"_qs, move, type, position.x(), position.y());
        // A position that cannot be mapped drops the event.
        if (!point) return;
        x = int(std::trunc(point->x()));
        y = int(std::trunc(point->y()));
    }
    Json message = PointerEventToCore{u"touch"_qs, type, Json{{"x", x}, {"y", y}}}.toJson();
    modify(message);
    if (!isViewCamera()) sendCorePointer(message);
}

QCoro::Task<> InputModel::onMobileHome() {
    return tap(MouseButtons::wheel);
}

// Presses the same button as onMobileHome; only the hold between down and up tells the two apart.
QCoro::Task<> InputModel::onMobileApps() {
    QPointer<InputModel> self = this;
    detach(sendMouse(u"down"_qs, MouseButtons::wheel), u"session_send_mouse: "_qs);
    co_await waitFor(input_constants::kMobileAppsHold);
    if (!self) co_return;
    detach(sendMouse(u"up"_qs, MouseButtons::wheel), u"session_send_mouse: "_qs);
}

QCoro::Task<> InputModel::onMobileBack() {
    // Without a parent the version counts as 1.3.8, which selects the back button; peers below
    // 1.3.8 get the right button.
    const QString version = _parent ? peerVersion() : u"1.3.8"_qs;
    const bool old = _parent && versionCmp(_parent->context(), version, u"1.3.8"_qs) < 0;
    return tap(old ? MouseButtons::right : MouseButtons::back);
}

QCoro::Task<> InputModel::onMobilePower() {
    return tapHidKey(102);
}

QCoro::Task<> InputModel::onMobileVolumeUp() {
    return tapHidKey(128);
}

QCoro::Task<> InputModel::onMobileVolumeDown() {
    return tapHidKey(129);
}

// Sends the press, waits kHidKeyTap, then sends the release, unless the model is gone by then.
QCoro::Task<> InputModel::tapHidKey(int usage) {
    QPointer<InputModel> self = this;
    newKeyboardMode(u"frontend_key"_qs, usage, true);
    co_await waitFor(input_constants::kHidKeyTap);
    if (!self) co_return;
    newKeyboardMode(u"frontend_key"_qs, usage, false);
}
