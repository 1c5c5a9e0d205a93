/*
 * Recognises taps, double taps and long presses from pointer events, with an arena deciding
 * between competing recognisers. In each class addPointer takes a press, joins the arena and
 * subscribes to that pointer; handleEvent then turns movement, release or cancel into a verdict
 * for the arena. Tap waits to be told it has won, while double tap and long press claim the win
 * themselves. A finished gesture's state is cleared before its closing callbacks run, so they may
 * start something new.
 */
#include "common/widgets/standard_gestures.h"

#include <QLineF>

namespace {
// Straight-line distance from the press: a drift of 3 across and 4 down counts as 5. A distance of
// exactly kTouchSlop is still within.
bool beyondSlop(const GesturePointerEvent& down, const GesturePointerEvent& event) {
    return QLineF(event.position, down.position).length() > TapTrackingRecognizer::kTouchSlop;
}
} // namespace

// ---- tap ----

TapGestureRecognizer::~TapGestureRecognizer() {
    // The timer's callback captures `this`, so it must not outlive the recogniser.
    stopTimer(_deadline);
}

bool TapGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    // One press at a time; further fingers are not taps of their own.
    if (_down || down.buttons != kPrimaryButton) return false;
    _down = down;
    _arena.add(down.pointer, this);
    _arena.startTracking(down.pointer, this, [this](const GesturePointerEvent& event) { handleEvent(event); });
    // A press held this long reports tap down before the arena has decided. If the tap then loses,
    // no tap up follows.
    _deadline = _clock.start(kPressTimeoutMs, [this] {
        _deadline = 0;
        checkDown();
    });
    return true;
}

void TapGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
    if (!_down || event.pointer != _down->pointer) return;
    switch (event.type) {
    case GesturePointerType::move:
        if (beyondSlop(*_down, event)) _arena.resolve(_down->pointer, this, false);
        break;
    case GesturePointerType::up:
        // A release that comes before the arena's verdict is only stored; acceptGesture completes
        // the tap from it.
        _up = event;
        if (_won) checkUp();
        break;
    case GesturePointerType::cancel: _arena.resolve(_down->pointer, this, false); break;
    case GesturePointerType::down: break;
    }
}

void TapGestureRecognizer::acceptGesture(int pointer) {
    if (!_down || pointer != _down->pointer) return;
    _won = true;
    stopTimer(_deadline);
    // Keeps tap down ahead of tap up when a quick press wins before the deadline; _sentTapDown
    // stops a second report.
    checkDown();
    if (_up) checkUp();
}

void TapGestureRecognizer::rejectGesture(int pointer) {
    if (_down && pointer == _down->pointer) reset();
}

void TapGestureRecognizer::checkDown() {
    if (_sentTapDown || !_down) return;
    _sentTapDown = true;
    if (onTapDown) onTapDown(*_down);
}

void TapGestureRecognizer::checkUp() {
    // Copied first, because reset empties _up.
    const auto up = *_up;
    reset();
    if (onTapUp) onTapUp(up);
    if (onTap) onTap();
}

void TapGestureRecognizer::reset() {
    stopTimer(_deadline);
    if (_down) _arena.stopTracking(_down->pointer, this);
    _down.reset();
    _up.reset();
    _sentTapDown = false;
    _won = false;
}

// ---- double tap ----

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() {
    stopTimer(_doubleTapTimer);
}

bool DoubleTapGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    if (!_firstTap && (down.buttons != kPrimaryButton || (!onDoubleTapDown && !onDoubleTap))) return false;
    if (_firstTap) {
        // A press too far away is refused, and the first tap goes on waiting until its timeout.
        if (!_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop)) return false;
        // A press that comes too soon or with another button gives up the waiting tap, then is
        // tracked below as a new first one.
        if (!_firstTap->hasElapsedMinTime(_clock) || !_firstTap->hasSameButton(down)) {
            reset();
        } else if (onDoubleTapDown) {
            onDoubleTapDown(down);
        }
    }
    trackTap(down);
    return true;
}

void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent& down) {
    // The timeout limits only the gap between first release and second press. With a release at 0
    // ms and a press at 250 ms, a release at 400 ms still completes the double tap.
    stopTimer(_doubleTapTimer);
    _arena.add(down.pointer, this);
    track(down);
    const int pointer = down.pointer;
    _arena.startTracking(pointer, this,
                         [this, pointer](const GesturePointerEvent& event) { handleEvent(pointer, event); });
}

void DoubleTapGestureRecognizer::handleEvent(int pointer, const GesturePointerEvent& event) {
    const auto found = _trackers.find(pointer);
    if (found == _trackers.end()) return;
    // A copy, since registering the tap removes the map entry it came from.
    const TapTracker tracker = found->second;
    switch (event.type) {
    case GesturePointerType::up:
        if (!_firstTap)
            registerFirstTap(tracker);
        else
            registerSecondTap(tracker);
        break;
    case GesturePointerType::move:
        if (!tracker.isWithinGlobalTolerance(event, kTouchSlop)) reject(pointer);
        break;
    case GesturePointerType::cancel: reject(pointer); break;
    case GesturePointerType::down: break;
    }
}

void DoubleTapGestureRecognizer::registerFirstTap(const TapTracker& tracker) {
    _doubleTapTimer = _clock.start(kDoubleTapTimeoutMs, [this] {
        _doubleTapTimer = 0;
        reset();
    });
    // The first tap is neither won nor lost yet, so its arena is held until registerSecondTap or
    // reset releases it.
    _arena.hold(tracker.pointer);
    _arena.stopTracking(tracker.pointer, this);
    _trackers.erase(tracker.pointer);
    _firstTap = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(const TapTracker& tracker) {
    const int first = _firstTap->pointer;
    // Cleared before the arena is resolved, so that a rejectGesture arriving meanwhile finds
    // nothing to undo.
    _firstTap.reset();
    stopTimer(_doubleTapTimer);
    untrack(tracker.pointer);
    _arena.stopTracking(tracker.pointer, this);
    _arena.resolve(first, this, true);
    _arena.resolve(tracker.pointer, this, true);
    _arena.release(first);
    if (onDoubleTap) onDoubleTap();
}

void DoubleTapGestureRecognizer::reject(int pointer) {
    if (_firstTap && _firstTap->pointer == pointer) {
        reset();
        return;
    }
    if (!_trackers.count(pointer)) return;
    // Untracked before resolving, so a nested call for this pointer stops at the check above.
    untrack(pointer);
    _arena.stopTracking(pointer, this);
    _arena.resolve(pointer, this, false);
    // A failed second tap also drops the first one, which frees its held arena without waiting for
    // the timeout.
    if (_trackers.empty()) reset();
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
    reject(pointer);
}

void DoubleTapGestureRecognizer::reset() {
    stopTimer(_doubleTapTimer);
    if (_firstTap) {
        const int first = _firstTap->pointer;
        _firstTap.reset();
        _arena.resolve(first, this, false);
        _arena.release(first);
    }
    // The pointers are gathered first because the loop below changes _trackers.
    std::vector<int> left;
    for (const auto& [pointer, tracker] : _trackers)
        left.push_back(pointer);
    for (const int pointer : left) {
        untrack(pointer);
        _arena.stopTracking(pointer, this);
        _arena.resolve(pointer, this, false);
    }
}

// ---- long press ----

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    stopTimer(_deadline);
}

bool LongPressGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    if (_down || down.buttons != kPrimaryButton) return false;
    _down = down;
    if (onLongPressDown) onLongPressDown(down);
    _arena.add(down.pointer, this);
    _arena.startTracking(down.pointer, this, [this](const GesturePointerEvent& event) { handleEvent(event); });
    _deadline = _clock.start(kLongPressTimeoutMs, [this] {
        _deadline = 0;
        if (!_down) return;
        // Set before resolving, so that from here on moves are reported instead of being measured
        // against the slop.
        _accepted = true;
        _arena.resolve(_down->pointer, this, true);
        // _down is checked again because resolving can lead to rejectGesture, which clears it.
        if (_down && onLongPress) onLongPress();
    });
    return true;
}

void LongPressGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
    if (!_down || event.pointer != _down->pointer) return;
    switch (event.type) {
    case GesturePointerType::move:
        if (_accepted) {
            if (onLongPressMoveUpdate) onLongPressMoveUpdate(event);
        } else if (beyondSlop(*_down, event)) {
            _arena.resolve(_down->pointer, this, false);
        }
        break;
    case GesturePointerType::up:
        if (_accepted) {
            reset();
            if (onLongPressUp) onLongPressUp();
        } else {
            // Lifted before the deadline: the press is given up, and onLongPressUp stays silent.
            _arena.resolve(_down->pointer, this, false);
        }
        break;
    case GesturePointerType::cancel: _arena.resolve(_down->pointer, this, false); break;
    case GesturePointerType::down: break;
    }
}

void LongPressGestureRecognizer::rejectGesture(int pointer) {
    if (_down && pointer == _down->pointer) reset();
}

void LongPressGestureRecognizer::reset() {
    stopTimer(_deadline);
    if (_down) _arena.stopTracking(_down->pointer, this);
    _down.reset();
    _accepted = false;
}
