/*
 * Turns pointer positions over the remote image into relative movements for the peer, while
 * holding the local pointer near the image's centre. Enabling runs as a coroutine that finds the
 * lock centre before the mode goes on. Moves then pass through the accumulator into a pending sum,
 * which a timer sends; after a successful send the pointer is recentred if it came near an edge.
 * Clipping follows focus and pointer presence. Failures of the lock end in disableWithCleanup,
 * which tells the peer, frees the cursor and clears the state.
 */
#include "models/relative_mouse_model.h"

#include "detach.h"
#include "models/input_constants.h"
#include "qv_log.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

// Knows single buttons only. A combination such as 3 gives an empty name, which
// sendRelativeMouseButton drops.
QString buttonName(qint64 buttons) {
    switch (buttons) {
    case 1: return u"left"_qs;
    case 2: return u"right"_qs;
    case 4: return u"wheel"_qs;
    case 8: return u"back"_qs;
    case 16: return u"forward"_qs;
    default: return {};
    }
}

std::string text(int value) {
    return std::to_string(value);
}

// Coordinates travel as decimal texts: motionMap(3, -2) holds "3" and "-2", not JSON numbers.
nlohmann::ordered_json motionMap(int dx, int dy) {
    return {{"type", "move_relative"}, {"x", text(dx)}, {"y", text(dy)}};
}

nlohmann::ordered_json buttonMap(bool down, const QString& button) {
    return {{"type", down ? "down" : "up"}, {"buttons", button.toStdString()}};
}

} // namespace

RelativeMouseModel::RelativeMouseModel(Observable<bool>& mode, Host host, QObject* parent)
    : QObject(parent), _mode(mode), _host(std::move(host)) {
    // Single shot: the first movement of a batch starts the timer and later ones join that batch.
    _flushTimer.setSingleShot(true);
    _flushTimer.setInterval(input_constants::kRelativeFlush);
    connect(&_flushTimer, &QTimer::timeout, this, &RelativeMouseModel::flushPendingDelta);
}

RelativeMouseModel::~RelativeMouseModel() = default;

bool RelativeMouseModel::isSupported() const {
    const QString version = _host.peerVersion();
    return _host.peerPlatform() != u"Linux"_qs && !version.isEmpty() && _host.versionCmp(version, u"1.4.5"_qs) >= 0;
}

// Yields false both when the message is not allowed and when sending fails, so callers cannot tell
// these apart. The map is passed to the host's modify before it is serialised.
QCoro::Task<bool> RelativeMouseModel::sendMessage(Json map, bool bypassKeyboardPerm, bool disableOnError) {
    if (!bypassKeyboardPerm && !_host.keyboardPerm()) co_return false;
    if (_host.isViewCamera()) co_return false;
    _host.modify(map);
    QPointer<RelativeMouseModel> self = this;
    try {
        co_await _host.sendMouse(QString::fromStdString(map.dump()));
        co_return true;
    } catch (...) {
        qvLog(u"[RelMouse] Error sending mouse message: "_qs + currentExceptionLogText());
    }
    // The model may have been destroyed during the send, so self is tested before any member is
    // touched.
    if (self && disableOnError && self->_mode.value()) self->disableWithCleanup();
    co_return false;
}

void RelativeMouseModel::sendMarker(bool on) {
    Json map = on ? Json{{"relative_mouse_mode", "1"}, {"type", "move_relative"}, {"x", "0"}, {"y", "0"}}
                  : Json{{"relative_mouse_mode", "0"}};
    auto send = [](QCoro::Task<bool> sending) -> QCoro::Task<> { co_await std::move(sending); };
    // The disable marker skips the keyboard permission, so the peer can still be told after that
    // permission is withdrawn. Neither marker disables on error, because disabling sends a marker
    // itself and would repeat the failure.
    detach(send(sendMessage(std::move(map), !on, false)),
           on ? u"[RelMouse] Failed to send enable marker: "_qs : u"[RelMouse] Failed to send disable marker: "_qs);
}

// For enabling, true means that the attempt has begun, not that the mode is on. That happens
// later, in completeEnabling, and the attempt can still fail.
bool RelativeMouseModel::setRelativeMouseMode(bool on) {
    if (!on) {
        sendMarker(false);
        releaseCursor();
        _mode.set(false);
        resetState();
        if (_onDisable) _onDisable();
        return true;
    }
    if (!_host.keyboardPerm() || _host.isViewCamera()) return false;
    if (!_imageSize) {
        _host.toast(u"rel-mouse-not-ready-tip"_qs, false);
        return false;
    }
    if (!isSupported()) {
        _host.toast(u"rel-mouse-not-supported-peer-tip"_qs, false);
        return false;
    }
    // Marks older attempts as outdated: after two quick requests the chain with number 1 stops at
    // its check and the one with number 2 completes.
    const int generation = ++_enableGeneration;
    if (!_host.pointerInView()) releaseCursor();
    detach(enableChain(generation), u"[RelMouse] Platform setup failed: "_qs);
    return true;
}

QCoro::Task<> RelativeMouseModel::enableChain(int generation) {
    QPointer<RelativeMouseModel> self = this;
    try {
        co_await updatePointerLockCenter();
        if (!self) co_return;
        // While the mode is still off, recenterMouse leaves without moving the pointer. The first
        // move or entry after enabling clips and centres it.
        co_await recenterMouse();
        if (!self || generation != _enableGeneration || _disposed) co_return;
        // Without a lock centre (no session window, no view) the pointer cannot be held: refuse.
        if (!_screenCenter) {
            disableWithCleanup();
            co_return;
        }
        completeEnabling();
    } catch (...) {
        if (!self || generation != _enableGeneration) co_return;
        qvLog(u"[RelMouse] Platform setup failed: "_qs + currentExceptionLogText());
        resetState();
    }
}

void RelativeMouseModel::completeEnabling() {
    _mode.set(true);
    _host.toast(u"rel-mouse-exit-{Ctrl+Alt}-tip"_qs, true);
    sendMarker(true);
}

void RelativeMouseModel::disableWithCleanup() {
    sendMarker(false);
    // Must come before resetState, which clears _cursorClipped without calling the host. In the
    // other order releaseCursor would return early and the cursor would stay confined.
    releaseCursor();
    resetState();
    _mode.set(false);
    if (_onDisable) _onDisable();
}

// Sends the last batch without recentring, unlike flushPendingDelta. The sums are zeroed before
// the send, so the same movement cannot go out twice.
void RelativeMouseModel::sendPendingNow() {
    if (_pendingX == 0 && _pendingY == 0) return;
    Json map = motionMap(_pendingX, _pendingY);
    _pendingX = _pendingY = 0;
    auto send = [](QCoro::Task<bool> sending) -> QCoro::Task<> { co_await std::move(sending); };
    detach(send(sendMessage(std::move(map), false, false)), u"[RelMouse] Error sending mouse message: "_qs);
}

// Movement still waiting for the timer is sent rather than lost. The image size stays, so the mode
// can be enabled again without a new layout.
void RelativeMouseModel::resetState() {
    _flushTimer.stop();
    sendPendingNow();
    _accumulator.reset();
    _localCenter.reset();
    _screenCenter.reset();
    _regionTopLeft.reset();
    _lastPosition.reset();
    _skipNextMove = false;
    _host.setPointerInView(false);
    _cursorClipped = false;
}

void RelativeMouseModel::releaseCursor() {
    if (!_cursorClipped) return;
    _cursorClipped = false;
    _host.clipCursor(0, 0, 0, 0, false);
}

// Assumes that the bottom border is as wide as the side borders and counts the rest of the height
// as title bar. A frame of 816x639 around a view of 800x600 gives a border of 8 and a title of 39
// - 8 = 31. Negative gaps count as 0.
QPointF RelativeMouseModel::frameInsets(const QRectF& frame, const ViewMetrics& view) {
    const double widthGap = frame.width() - view.physicalSize.width();
    const double border = widthGap > 0 ? widthGap / 2 : 0;
    const double heightGap = frame.height() - view.physicalSize.height();
    const double title = heightGap > border ? heightGap - border : 0;
    return {border, title};
}

void RelativeMouseModel::updateImageWidgetSize(QSizeF size) {
    _imageSize = size;
    if (_mode.value()) _localCenter = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(QPointF windowPosition, QPointF localPosition) {
    // The same point in window and region coordinates gives the region's origin: (300, 200) minus
    // (100, 50) is (200, 150). These are logical pixels, scaled by the device pixel ratio when
    // used.
    _regionTopLeft = windowPosition - localPosition;
}

QCoro::Task<> RelativeMouseModel::updatePointerLockCenter() {
    QPointer<RelativeMouseModel> self = this;
    // While the mode is on, a lost centre switches it off. During enabling nothing is done here;
    // enableChain sees the missing centre and refuses.
    const auto fail = [this] {
        if (_mode.value()) disableWithCleanup();
    };
    try {
        const auto frame = co_await _host.windowFrame();
        if (!self) co_return;
        if (!frame || frame->width() <= 0 || frame->height() <= 0 || !_imageSize) {
            fail();
            co_return;
        }
        _localCenter = QPointF(_imageSize->width() / 2, _imageSize->height() / 2);
        const auto view = _host.firstView();
        if (!view) {
            qvLog(u"[RelMouse] No view available for coordinate calculation"_qs);
            fail();
            co_return;
        }
        // The frame's centre is the fallback when the region is unknown or the computed point
        // falls outside the frame.
        _screenCenter = frame->center();
        if (_regionTopLeft && view->devicePixelRatio > 0) {
            const QPointF c = *_regionTopLeft + *_localCenter;
            const QPointF insets = frameInsets(*frame, *view);
            // Frame and insets are physical pixels, so only the logical point is scaled. With the
            // frame at (100, 100), insets (8, 31), c = (320, 250) and a ratio of 1.25, the point
            // is (508, 443.5).
            const QPointF point(frame->left() + insets.x() + c.x() * view->devicePixelRatio,
                                frame->top() + insets.y() + c.y() * view->devicePixelRatio);
            if (point.x() >= frame->left() && point.x() <= frame->right() && point.y() >= frame->top() &&
                point.y() <= frame->bottom())
                _screenCenter = point;
        }
        if (_mode.value() && _host.pointerInView())
            clipCursorFor(*frame);
        else if (_mode.value() && _cursorClipped)
            releaseCursor();
    } catch (...) {
        if (!self) co_return;
        if (_mode.value()) {
            disableWithCleanup();
        } else {
            _localCenter.reset();
            _screenCenter.reset();
        }
    }
}

void RelativeMouseModel::clipCursorFor(const QRectF& frame) {
    const ViewMetrics view = _host.firstView().value_or(ViewMetrics{1.0, QSizeF()});
    const double r = view.devicePixelRatio;
    const QPointF insets = frameInsets(frame, view);
    int left, top, right, bottom;
    // With a known region just the image is clipped; otherwise the whole area inside the frame.
    if (_regionTopLeft && _imageSize && r > 0) {
        left = int(std::trunc(frame.left() + insets.x() + _regionTopLeft->x() * r));
        top = int(std::trunc(frame.top() + insets.y() + _regionTopLeft->y() * r));
        right = int(std::trunc(left + _imageSize->width() * r));
        bottom = int(std::trunc(top + _imageSize->height() * r));
    } else {
        left = int(std::trunc(frame.left() + insets.x()));
        top = int(std::trunc(frame.top() + insets.y()));
        right = int(std::trunc(frame.left() + frame.width() - insets.x()));
        // Uses the border, not the title height, because the bottom edge has no title bar. A frame
        // at (100, 100) of 816x639 with insets (8, 31) gives 108, 131, 908, 731, which is 800x600.
        bottom = int(std::trunc(frame.top() + frame.height() - insets.x()));
    }
    _cursorClipped = _host.clipCursor(left, top, right, bottom, true);
}

QCoro::Task<> RelativeMouseModel::recenterMouse() {
    // Entering, moving and flushing can each start a recentring, and this one waits between
    // attempts. The flag lets one run at a time and is cleared at the end, also after an
    // exception.
    if (_recentering) co_return;
    _recentering = true;
    QPointer<RelativeMouseModel> self = this;
    try {
        for (int attempt = 1; attempt <= input_constants::kRecenterAttempts; ++attempt) {
            // Tested before each attempt, since the mode or the pointer's presence may change
            // during the wait.
            if (!_mode.value() || !_host.pointerInView() || !_screenCenter) break;
            if (_host.setCursorPosition(int(std::trunc(_screenCenter->x())), int(std::trunc(_screenCenter->y())))) {
                // The jump to the centre arrives as an ordinary move. Without this flag it would
                // be sent to the peer as a large movement back.
                _skipNextMove = true;
                break;
            }
            // After the last failed attempt the mode is given up, as a pointer that cannot be
            // centred would run into the edge.
            if (attempt == input_constants::kRecenterAttempts) {
                disableWithCleanup();
                _host.toast(u"rel-mouse-lock-failed-tip"_qs, false);
                break;
            }
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(input_constants::kRecenterRetry);
            co_await wait;
            if (!self) co_return;
        }
    } catch (...) {
        qvLog(u"[RelMouse] Unexpected error in _recenterMouse: "_qs + currentExceptionLogText() + u'\n');
    }
    if (self) _recentering = false;
}

QCoro::Task<> RelativeMouseModel::lockCenterThenRecenter() {
    QPointer<RelativeMouseModel> self = this;
    co_await updatePointerLockCenter();
    if (!self) co_return;
    co_await recenterMouse();
}

void RelativeMouseModel::ensurePointerLockEngaged() {
    if (!_mode.value()) return;
    _host.setPointerInView(true);
    // Called for every move and button, so it returns at once while the lock is complete.
    // Otherwise it computes the centre, clips and recentres again.
    if (_localCenter && _screenCenter && _cursorClipped) return;
    // The model is a parameter, not a capture: captures live in the lambda object, which is gone
    // once this function returns, while the coroutine may still be waiting.
    auto chain = [](QPointer<RelativeMouseModel> self) -> QCoro::Task<> {
        try {
            co_await self->lockCenterThenRecenter();
        } catch (...) {
            qvLog(u"[RelMouse] updatePointerLockCenter failed: "_qs + currentExceptionLogText() + u'\n');
            if (self) self->disableWithCleanup();
        }
    };
    detach(chain(this), u"[RelMouse] updatePointerLockCenter failed: "_qs);
}

// True means the move was consumed, even when nothing is sent. The first position only sets the
// reference; going from (100, 100) to (104, 98) then gives the delta (4, -2).
bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition) {
    if (!_mode.value()) return false;
    ensurePointerLockEngaged();
    if (_skipNextMove) {
        _skipNextMove = false;
        _lastPosition = localPosition;
        return true;
    }
    const auto previous = _lastPosition;
    _lastPosition = localPosition;
    if (!previous) return true;
    const QPointF delta = localPosition - *previous;
    if (delta.x() == 0 && delta.y() == 0) return true;
    sendRelativeMouseMove(delta.x(), delta.y());
    return true;
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy) {
    const auto delta = _accumulator.add(dx, dy);
    if (!delta) return;
    _pendingX += delta->x;
    _pendingY += delta->y;
    // A running timer is not restarted, so steady movement cannot keep postponing the send.
    if (!_flushTimer.isActive()) _flushTimer.start();
}

void RelativeMouseModel::flushPendingDelta() {
    if (_pendingX == 0 && _pendingY == 0) return;
    const int dx = _pendingX;
    const int dy = _pendingY;
    // Cleared before the send starts, so movement arriving during it collects for the next batch.
    _pendingX = _pendingY = 0;
    detach(flushAndRecenter(dx, dy), u"[RelMouse] Error sending mouse message: "_qs);
}

QCoro::Task<> RelativeMouseModel::flushAndRecenter(int dx, int dy) {
    QPointer<RelativeMouseModel> self = this;
    const bool sent = co_await sendMessage(motionMap(dx, dy));
    if (!self || !sent) co_return;
    recenterIfNearEdge();
}

double RelativeMouseModel::edgeThreshold(QSizeF imageSize) {
    // A tenth of the shorter side, kept between 20 and 100: 640x480 gives 48, 1920x1080 gives 100
    // instead of 108, and 150x100 gives 20 instead of 10.
    return std::clamp(std::min(imageSize.width(), imageSize.height()) * 0.1, 20.0, 100.0);
}

// A pointer stopped at the edge yields no more movement in that direction, so it is moved back
// before it gets there.
void RelativeMouseModel::recenterIfNearEdge() {
    if (!_lastPosition || !_imageSize) return;
    const double w = _imageSize->width();
    const double h = _imageSize->height();
    const double threshold = edgeThreshold(*_imageSize);
    const QPointF p = *_lastPosition;
    if (p.x() < threshold || p.x() > w - threshold || p.y() < threshold || p.y() > h - threshold)
        detach(recenterMouse(), u"[RelMouse] Unexpected error in _recenterMouse: "_qs);
}

// Events of another type, or without exactly one known button, are dropped silently.
QCoro::Task<> RelativeMouseModel::sendRelativeMouseButton(Json event) {
    if (!_mode.value()) co_return;
    ensurePointerLockEngaged();
    const auto type = event.find("type");
    const auto buttons = event.find("buttons");
    if (type == event.end() || !type->is_string() || buttons == event.end() || !buttons->is_number_integer())
        co_return;
    const std::string kind = type->get<std::string>();
    if (kind != "mousedown" && kind != "mouseup") co_return;
    const QString name = buttonName(buttons->get<qint64>());
    if (name.isEmpty()) co_return;
    co_await sendMessage(buttonMap(kind == "mousedown", name));
}

bool RelativeMouseModel::handleKeyEvent(const KeyInput& event, bool alt, bool command, bool ctrl) {
    static_cast<void>(command);
    if (!_host.keyboardPerm() || _host.isViewCamera() || !_mode.value()) return false;
    if (event.kind != KeyEventKind::down) return false;
    const bool control = event.logicalKey == LogicalKey::controlLeft || event.logicalKey == LogicalKey::controlRight;
    const bool altKey = event.logicalKey == LogicalKey::altLeft || event.logicalKey == LogicalKey::altRight;
    // Either key may come last: Ctrl pressed while Alt is held, or Alt while Ctrl is held. Only
    // that finishing press is consumed; the earlier one is passed on.
    if ((control && alt) || (altKey && ctrl)) {
        setRelativeMouseMode(false);
        return true;
    }
    return false;
}

// Leaving the image frees the cursor but keeps the mode on, so coming back locks it again.
void RelativeMouseModel::onEnterOrLeaveImage(bool enter) {
    if (!_mode.value()) return;
    _host.setPointerInView(enter);
    if (enter)
        detach(lockCenterThenRecenter(), u"[RelMouse] updatePointerLockCenter failed: "_qs);
    else
        releaseCursor();
}

void RelativeMouseModel::onWindowFocus() {
    if (!_mode.value()) return;
    if (!_imageSize) {
        disableWithCleanup();
        return;
    }
    // With the pointer marked as outside, the update below refreshes the centre without clipping.
    // The next move or entry engages the lock.
    _host.setPointerInView(false);
    releaseCursor();
    detach(updatePointerLockCenter(), u"[RelMouse] updatePointerLockCenter failed: "_qs);
}

void RelativeMouseModel::onWindowBlur() {
    if (!_mode.value()) return;
    _host.setPointerInView(false);
    releaseCursor();
}

void RelativeMouseModel::dispose() {
    if (_disposed) return;
    // Set first, so a second call does nothing and a pending enableChain cannot switch the mode on
    // afterwards.
    _disposed = true;
    sendMarker(false);
    releaseCursor();
    resetState();
    _imageSize.reset();
    _mode.set(false);
    // Moved out before it runs, so a call back into this model from the hook cannot run it a
    // second time.
    if (auto hook = std::move(_onDisable)) hook();
    _onDisable = nullptr;
}
