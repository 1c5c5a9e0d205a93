/*
 * Decides which of several gestures owns a pointer. A recognizer joins the pointer's arena in
 * addPointer() and registers a handler there, which has to happen before dispatch() gets the same
 * down event. dispatch() feeds the handlers, then closes the arena after a down and sweeps it
 * after an up. Recognizers claim or give up a pointer through resolve(), and the arena answers
 * with acceptGesture() or rejectGesture(), possibly inside that same call. Gestures that last
 * beyond one lift hold the arena to put off the sweep and use clock timers to end the wait.
 */
#include "common/widgets/gestures.h"

#include "qv_log.h"

#include <QDateTime>
#include <QLineF>
#include <QTimer>

#include <algorithm>

// ---- clock ----

qint64 GestureClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

QtGestureClock::~QtGestureClock() = default;

int QtGestureClock::start(int ms, std::function<void()> callback) {
    const int id = ++_next;
    auto* timer = new QTimer(&_context);
    timer->setSingleShot(true);
    _timers[id] = timer;
    // cancel() removes the entry first, so the callback may start or cancel timers freely. The
    // timer is only marked for later deletion, which keeps this lambda and its captures alive
    // while it runs.
    QObject::connect(timer, &QTimer::timeout, &_context, [this, id, callback = std::move(callback)] {
        cancel(id);
        callback();
    });
    timer->start(ms);
    return id;
}

// An id that is unknown, or whose timer has already fired, is ignored.
void QtGestureClock::cancel(int id) {
    const auto timer = _timers.find(id);
    if (timer == _timers.end()) return;
    timer->second->stop();
    timer->second->deleteLater();
    _timers.erase(timer);
}

// ---- arena ----

void GestureArena::add(int pointer, GestureArenaMember* member) {
    // The first member creates the arena, and a member that joins twice is listed once. The order
    // of joining matters, because sweep() lets the first member win.
    auto& arena = _arenas[pointer];
    if (std::find(arena.members.begin(), arena.members.end(), member) == arena.members.end())
        arena.members.push_back(member);
}

void GestureArena::close(int pointer) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    arena->second.open = false;
    tryResolve(pointer);
}

// Settles an arena that needs no more events: an empty one is dropped, a sole member wins, and
// otherwise the member that claimed early wins. With several members and no early claim, it stays
// until a later resolve() or sweep().
void GestureArena::tryResolve(int pointer) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    if (arena->second.members.empty()) {
        _arenas.erase(arena);
    } else if (arena->second.members.size() == 1) {
        win(pointer, arena->second.members.front());
    } else if (arena->second.eager) {
        win(pointer, arena->second.eager);
    }
}

void GestureArena::win(int pointer, GestureArenaMember* winner) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    // Copied because the erase below destroys the arena's own list. The losers hear first, so they
    // have let go of the pointer before the winner starts.
    const auto members = arena->second.members;
    _arenas.erase(arena); // callbacks below may touch the arena again
    for (auto* member : members)
        if (member != winner) member->rejectGesture(pointer);
    winner->acceptGesture(pointer);
}

// Forces a decision once the pointer is up: the first member to have joined wins. While the arena
// is held the sweep is only noted, and release() carries it out.
void GestureArena::sweep(int pointer) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    if (arena->second.held) {
        arena->second.pendingSweep = true;
        return;
    }
    if (arena->second.members.empty()) {
        _arenas.erase(arena);
        return;
    }
    win(pointer, arena->second.members.front());
}

void GestureArena::hold(int pointer) {
    const auto arena = _arenas.find(pointer);
    if (arena != _arenas.end()) arena->second.held = true;
}

void GestureArena::release(int pointer) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    arena->second.held = false;
    if (arena->second.pendingSweep) sweep(pointer);
}

// Takes a member's claim or refusal. Calls for a decided arena, or from a member no longer in it,
// have no effect, so recognizers can call this without checking first.
void GestureArena::resolve(int pointer, GestureArenaMember* member, bool accepted) {
    const auto arena = _arenas.find(pointer);
    if (arena == _arenas.end()) return;
    auto& members = arena->second.members;
    const auto found = std::find(members.begin(), members.end(), member);
    if (found == members.end()) return;
    if (!accepted) {
        // Removed before the callback, since a recognizer's rejectGesture() may call resolve()
        // with a refusal again. That inner call then finds no member and returns.
        members.erase(found);
        if (arena->second.eager == member) arena->second.eager = nullptr;
        member->rejectGesture(pointer);
        // One member fewer can decide a closed arena. An open one waits, as others may still join.
        if (!arena->second.open) tryResolve(pointer);
        return;
    }
    // During the down event the claim is only remembered, and the first one counts. close() then
    // awards the pointer to it, after every recognizer has had its chance to join.
    if (arena->second.open) {
        if (!arena->second.eager) arena->second.eager = member;
    } else {
        win(pointer, member);
    }
}

void GestureArena::startTracking(int pointer, GestureArenaMember* member, Handler handler) {
    _routes[pointer].emplace_back(member, std::move(handler));
}

void GestureArena::stopTracking(int pointer, GestureArenaMember* member) {
    const auto routes = _routes.find(pointer);
    if (routes == _routes.end()) return;
    std::erase_if(routes->second, [member](const auto& route) { return route.first == member; });
}

void GestureArena::dispatch(const GesturePointerEvent& event) {
    if (const auto routes = _routes.find(event.pointer); routes != _routes.end()) {
        // Handlers can add and drop routes while they run, so the loop goes over a copy. The check
        // below skips a member that an earlier handler of this same event has removed.
        const auto copy = routes->second;
        for (const auto& route : copy) {
            const auto member = route.first; // clang 14 cannot capture a structured binding
            const auto& current = _routes[event.pointer];
            const bool stillTracking = std::any_of(current.begin(), current.end(),
                                                   [member](const auto& other) { return other.first == member; });
            if (stillTracking) route.second(event);
        }
    }
    // Runs after the handlers, so a handler can still hold the arena on the up event before it is
    // swept. The routes go last, as no further events are expected for a lifted or cancelled
    // pointer.
    if (event.type == GesturePointerType::down) close(event.pointer);
    if (event.type == GesturePointerType::up) sweep(event.pointer);
    if (event.type == GesturePointerType::up || event.type == GesturePointerType::cancel) _routes.erase(event.pointer);
}

// Drops a member that is being destroyed from all arenas and routes. It gets no rejectGesture(),
// and the arenas are not decided here.
void GestureArena::forget(GestureArenaMember* member) {
    for (auto& [pointer, arena] : _arenas) {
        std::erase(arena.members, member);
        if (arena.eager == member) arena.eager = nullptr;
    }
    for (auto& [pointer, routes] : _routes)
        std::erase_if(routes, [member](const auto& route) { return route.first == member; });
}

// ---- trackers ----

bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const {
    // Measured from where the pointer went down, not from its last position, so slow movement adds
    // up. A distance equal to the tolerance still counts as within.
    return QLineF(event.position, initialPosition).length() <= tolerance;
}

TapTrackingRecognizer::~TapTrackingRecognizer() {
    _arena.forget(this);
}

TapTracker& TapTrackingRecognizer::track(const GesturePointerEvent& down) {
    untrack(down.pointer);
    return _trackers[down.pointer] = TapTracker{down.pointer, down.position, down.buttons, _clock.nowMs()};
}

void TapTrackingRecognizer::untrack(int pointer) {
    _trackers.erase(pointer);
}

// Sets the caller's id to 0, which stands for no running timer and lets the next start go ahead.
// Timer callbacks set their own id to 0, since the clock has already dropped it.
void TapTrackingRecognizer::stopTimer(int& timer) {
    if (timer) _clock.cancel(timer);
    timer = 0;
}

// ---- hold, tap and move ----

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer() {
    stopTimer(_firstTapUpTimer);
    stopTimer(_secondTapDownTimer);
}

// Starts on the primary button, and only if a hold-drag callback is set. With a first tap pending,
// the pointer is tested as the second tap instead. One that fails the time or button test resets
// the gesture and counts as a new first tap.
bool HoldTapMoveGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    if (!_firstTap && (down.buttons != kPrimaryButton || (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd)))
        return false;
    if (_firstTap) {
        if (!_firstTap->isWithinGlobalTolerance(down, kSecondTapDistance)) return true; // too far: not tracked
        if (!_firstTap->hasElapsedMinTime(_clock) || !_firstTap->hasSameButton(down)) reset();
    }
    trackTap(down);
    return true;
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent& down) {
    // Stops the wait for a second tap, which would otherwise run out and reset the gesture while
    // that tap is being handled.
    stopTimer(_firstTapUpTimer);
    stopTimer(_secondTapDownTimer);
    _arena.add(down.pointer, this);
    track(down);
    _lastDownEvent = down;
    _lastPositions[down.pointer] = down.position;
    const int pointer = down.pointer;
    _arena.startTracking(pointer, this,
                         [this, pointer](const GesturePointerEvent& event) { handleEvent(pointer, event); });
}

// Follows tap, then press and drag. The first up stores `_firstTap`, and the next down turns it
// into `_secondTap`. Moves of that second pointer drag, and its up ends the drag.
void HoldTapMoveGestureRecognizer::handleEvent(int pointer, const GesturePointerEvent& event) {
    const auto found = _trackers.find(pointer);
    if (found == _trackers.end()) return;
    // A copy, because registerFirstTap() erases the entry it would otherwise refer to.
    const TapTracker tracker = found->second;
    switch (event.type) {
    case GesturePointerType::up:
        if (!_firstTap && !_secondTap) {
            registerFirstTap(tracker);
        } else if (!_secondTap) {
            reject(pointer);
        } else if (_secondTap->pointer == pointer && onHoldDragEnd) {
            onHoldDragEnd();
            _secondTap.reset();
            _dragStarted = false;
        }
        break;
    case GesturePointerType::down:
        // Sees the second tap's own down event, for which addPointer() has just registered this
        // handler.
        if (_firstTap && !_secondTap) registerSecondTap(tracker);
        break;
    case GesturePointerType::move: {
        // The delta runs from the previous move and the tolerance from the down position. If a
        // move to 10 is still within the tolerance and the next one to 30 is not, the first delta
        // reported is 20, not 30.
        const QPointF delta = event.position - _lastPositions[pointer];
        _lastPositions[pointer] = event.position;
        if (tracker.isWithinGlobalTolerance(event, kTouchSlop)) break;
        if (_firstTap && _firstTap->pointer == pointer) {
            reject(pointer);
        } else if (_secondTap && _secondTap->pointer == pointer) {
            // Leaving the tolerance starts the drag at once, without waiting for the hold timer.
            if (!_dragStarted) resolve();
            if (onHoldDragUpdate) onHoldDragUpdate(event, delta);
        }
        break;
    }
    case GesturePointerType::cancel: reject(pointer); break;
    }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(const TapTracker& tracker) {
    // Without a second down within kTapTimeoutMs the gesture is given up, and other members can
    // have the tap.
    if (!_firstTapUpTimer) _firstTapUpTimer = _clock.start(kTapTimeoutMs, [this] {
        _firstTapUpTimer = 0;
        reset();
    });
    // This runs inside dispatch(), before the sweep of the same up event. Without the hold, that
    // sweep would decide the arena before a second tap could come.
    _arena.hold(tracker.pointer);
    _arena.stopTracking(tracker.pointer, this);
    _trackers.erase(tracker.pointer);
    _firstTap = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(const TapTracker& tracker) {
    if (_firstTap) {
        stopTimer(_firstTapUpTimer);
        _arena.stopTracking(_firstTap->pointer, this);
        _firstTap.reset();
    }
    // Keeping the second tap down for kTapTimeoutMs starts the drag even if the pointer does not
    // move.
    if (!_secondTapDownTimer) _secondTapDownTimer = _clock.start(kTapTimeoutMs, [this] {
        _secondTapDownTimer = 0;
        resolve();
    });
    _arena.hold(tracker.pointer);
    _secondTap = tracker;
}

// Starts the drag, either from the hold timer or from a move. Stopping the timer first keeps it
// from starting the same drag again. The arenas are claimed before the callback runs.
void HoldTapMoveGestureRecognizer::resolve() {
    stopTimer(_secondTapDownTimer);
    if (_firstTap) _arena.resolve(_firstTap->pointer, this, true);
    if (_secondTap) _arena.resolve(_secondTap->pointer, this, true);
    _dragStarted = true;
    if (onHoldDragStart) onHoldDragStart(_lastDownEvent.kind);
}

void HoldTapMoveGestureRecognizer::reject(int pointer) {
    _dragStarted = false;
    // Untracked before the arena is told, because its answer comes back through rejectGesture(),
    // which looks for the tracker.
    untrack(pointer);
    _arena.resolve(pointer, this, false);
    _arena.stopTracking(pointer, this);
    reset();
}

// Gives up all pointers and returns to the state before the first tap. reset() and reject() call
// each other, and this ends because each tap or tracker is cleared before its pointer is rejected.
void HoldTapMoveGestureRecognizer::reset() {
    _dragStarted = false;
    stopTimer(_firstTapUpTimer);
    stopTimer(_secondTapDownTimer);
    if (_firstTap) {
        const int first = _firstTap->pointer;
        _firstTap.reset();
        reject(first);
        // A sweep put off by the hold happens now. If several other members are left, the first of
        // them wins the tap.
        _arena.release(first);
        if (_secondTap) {
            const int second = _secondTap->pointer;
            _secondTap.reset();
            reject(second);
            _arena.release(second);
        }
    }
    _firstTap.reset();
    _secondTap.reset();
    // The ids are collected first, since reject() erases from `_trackers`. It also resets, which
    // can clear the remaining entries, so each id is looked up again before use.
    std::vector<int> left;
    for (const auto& [pointer, tracker] : _trackers)
        left.push_back(pointer);
    for (const int pointer : left)
        if (_trackers.count(pointer)) reject(pointer);
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer) {
    // The first tap is tested separately, as its tracker was erased when its finger lifted.
    if (_trackers.count(pointer) || (_firstTap && _firstTap->pointer == pointer)) reject(pointer);
}

// ---- two-finger tap ----

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer() {
    stopTimer(_firstTapDownTimer);
}

// The first finger opens a window of kWindowMs, and fingers that land within it are reported
// through onDoubleFinerTapDown. The result is decided when the window ends, not when the fingers
// lift.
bool DoubleFinerTapGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    if (down.buttons != kPrimaryButton || (!onDoubleFinerTapDown && !onDoubleFinerTap)) return false;
    qvLog(u"DoubleFinerTapGestureRecognizer addAllowedPointer"_qs);
    if (!_windowOpen) {
        _windowOpen = true;
        _lastDownEvent = down;
        if (!_firstTapDownTimer) _firstTapDownTimer = _clock.start(kWindowMs, [this] {
            _firstTapDownTimer = 0;
            timeoutCheck();
        });
    } else if (onDoubleFinerTapDown) {
        onDoubleFinerTapDown(down);
    }
    _arena.add(down.pointer, this);
    track(down);
    const int pointer = down.pointer;
    _arena.startTracking(pointer, this,
                         [this, pointer](const GesturePointerEvent& event) { handleEvent(pointer, event); });
    // Keeps a finger's lift from deciding its arena before the window ends.
    _arena.hold(pointer);
    return true;
}

void DoubleFinerTapGestureRecognizer::handleEvent(int pointer, const GesturePointerEvent& event) {
    const auto found = _trackers.find(pointer);
    if (found == _trackers.end()) return;
    if (event.type == GesturePointerType::up) {
        qvLog(u"DoubleFinerTapGestureRecognizer PointerUpEvent"_qs);
        // Only noted here. The tracker stays, so that resolve() can still claim this pointer. A
        // finger that moved too far has lost its tracker and is not counted.
        _upPointers.insert(pointer);
    } else if ((event.type == GesturePointerType::move && !found->second.isWithinGlobalTolerance(event, kTouchSlop)) ||
               event.type == GesturePointerType::cancel) {
        reject(pointer);
    }
}

void DoubleFinerTapGestureRecognizer::timeoutCheck() {
    _windowOpen = false;
    // Exactly two lifts within the window make the tap. One finger lifted and one still down gives
    // 1, and three lifted fingers give 3, so both are given up.
    if (_upPointers.size() == 2)
        resolve();
    else
        reset();
    _upPointers.clear();
}

void DoubleFinerTapGestureRecognizer::resolve() {
    // Reports the kind of the first finger in the window, as `_lastDownEvent` is set only when the
    // window opens.
    if (onDoubleFinerTap) onDoubleFinerTap(_lastDownEvent.kind);
    std::vector<int> held;
    for (const auto& [pointer, tracker] : _trackers)
        held.push_back(pointer);
    for (const int pointer : held)
        _arena.resolve(pointer, this, true);
    // Arenas just won no longer exist, so for them this only removes the trackers and routes.
    reset();
}

void DoubleFinerTapGestureRecognizer::reject(int pointer) {
    if (!_trackers.count(pointer)) return;
    untrack(pointer);
    _arena.resolve(pointer, this, false);
    _arena.stopTracking(pointer, this);
}

void DoubleFinerTapGestureRecognizer::reset() {
    stopTimer(_firstTapDownTimer);
    std::vector<int> left;
    for (const auto& [pointer, tracker] : _trackers)
        left.push_back(pointer);
    for (const int pointer : left)
        reject(pointer);
}

// ---- one, two and three fingers ----

QString gestureStateText(GestureState state) {
    switch (state) {
    case GestureState::none: return u"GestureState.none"_qs;
    case GestureState::oneFingerPan: return u"GestureState.oneFingerPan"_qs;
    case GestureState::twoFingerScale: return u"GestureState.twoFingerScale"_qs;
    case GestureState::threeFingerVerticalDrag: return u"GestureState.threeFingerVerticalDrag"_qs;
    }
    // Reached only with a value outside the enum.
    return {};
}

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureArena& arena, GestureClock& clock)
    : TapTrackingRecognizer(arena, clock) {
    qvLog(u"CustomTouchGestureRecognizer init"_qs);
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() {
    stopTimer(_debounceTimer);
}

// Takes every pointer. A finger that joins an accepted gesture claims its own arena straight away,
// and measuring starts afresh so that the changed centre and span cause no jump.
bool CustomTouchGestureRecognizer::addPointer(const GesturePointerEvent& down) {
    _arena.add(down.pointer, this);
    _pointers[down.pointer] = down;
    _startPositions[down.pointer] = down.position;
    const int pointer = down.pointer;
    _arena.startTracking(pointer, this,
                         [this, pointer](const GesturePointerEvent& event) { handleEvent(pointer, event); });
    if (_accepted) {
        _arena.resolve(pointer, this, true);
        restartMeasures();
    }
    return true;
}

// The focal point is the mean position and the span is the mean distance from it. Fingers at x = 0
// and 100 give a focal point of 50 and a span of 50. Moved to -50 and 150 the span is 100, so the
// scale is 2. A single finger has no span, and its scale stays 1.
ScaleUpdate CustomTouchGestureRecognizer::currentUpdate() const {
    ScaleUpdate update;
    update.pointerCount = int(_pointers.size());
    if (_pointers.empty()) return update;
    update.kind = _pointers.begin()->second.kind;
    QPointF focal;
    QPointF localFocal;
    for (const auto& [pointer, event] : _pointers) {
        focal += event.position;
        localFocal += event.localPosition;
    }
    update.focalPoint = focal / double(_pointers.size());
    update.localFocalPoint = localFocal / double(_pointers.size());
    double span = 0;
    for (const auto& [pointer, event] : _pointers)
        span += QLineF(event.position, update.focalPoint).length();
    span /= double(_pointers.size());
    update.scale = _initialSpan > 0 ? span / _initialSpan : 1.0;
    update.focalPointDelta = update.focalPoint - _lastFocal;
    return update;
}

// Winning one pointer accepts the gesture for all its fingers, and later wins change nothing.
void CustomTouchGestureRecognizer::acceptGesture(int) {
    if (_accepted) return;
    _accepted = true;
    restartMeasures();
}

void CustomTouchGestureRecognizer::restartMeasures() {
    // Takes the present fingers as the new baseline, with scale 1 and no movement. Only the focal
    // point of the update is used here, and the new span is measured around it.
    _initialSpan = 0;
    const auto update = currentUpdate();
    _lastFocal = update.focalPoint;
    for (const auto& [pointer, event] : _pointers)
        _initialSpan += QLineF(event.position, update.focalPoint).length();
    if (!_pointers.empty()) _initialSpan /= double(_pointers.size());
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer) {
    _arena.stopTracking(pointer, this);
    _pointers.erase(pointer);
    _startPositions.erase(pointer);
    if (_pointers.empty()) _accepted = false;
    // Losing any pointer sets the state back to none, and of the three gestures only the
    // one-finger pan reports the cancel.
    if (_currentState == GestureState::oneFingerPan && onOneFingerPanCancel) onOneFingerPanCancel();
    _currentState = GestureState::none;
}

void CustomTouchGestureRecognizer::handleEvent(int pointer, const GesturePointerEvent& event) {
    switch (event.type) {
    case GesturePointerType::down: break;
    case GesturePointerType::move: {
        _pointers[pointer] = event;
        if (!_accepted) {
            // Nothing is claimed until one finger has left the tolerance. Then all fingers are
            // claimed, including those that have not moved.
            if (QLineF(event.position, _startPositions[pointer]).length() <= kTouchSlop) break;
            std::vector<int> pointers;
            for (const auto& [id, down] : _pointers)
                pointers.push_back(id);
            for (const int id : pointers)
                _arena.resolve(id, this, true);
            if (!_accepted) break; // the arena is still open: the win comes when it closes
        }
        const auto update = currentUpdate();
        // Stored after the update is computed, so that each delta covers one step.
        _lastFocal = update.focalPoint;
        onScaleUpdate(update);
        break;
    }
    case GesturePointerType::up:
    case GesturePointerType::cancel:
        _pointers.erase(pointer);
        _startPositions.erase(pointer);
        _arena.stopTracking(pointer, this);
        if (_pointers.empty()) {
            // The end is reported once the last finger has left, and only for a gesture that was
            // accepted.
            if (_accepted) onScaleEnd();
            _accepted = false;
        } else {
            restartMeasures(); // no jump when a finger leaves
        }
        break;
    }
}

// Turns the number of fingers into a gesture. More fingers take effect at once, but fewer only
// after kDebounceMs without another update, because fingers seldom lift together. When one of two
// scaling fingers lifts, moves still go to onTwoFingerScaleUpdate, now with a pointerCount of 1,
// until the timer fires. Leaving a state this way calls no end callback. Four or more fingers keep
// the current state.
void CustomTouchGestureRecognizer::onScaleUpdate(const ScaleUpdate& update) {
    stopTimer(_debounceTimer);
    const int n = update.pointerCount;
    if (n == 1 && _currentState != GestureState::oneFingerPan) {
        if (_currentState != GestureState::none) {
            _debounceTimer = _clock.start(kDebounceMs, [this, update] {
                _debounceTimer = 0;
                _currentState = GestureState::oneFingerPan;
                if (onOneFingerPanStart) onOneFingerPanStart(update);
                qvLog(u"debounce start oneFingerPan"_qs);
            });
        } else {
            _currentState = GestureState::oneFingerPan;
            if (onOneFingerPanStart) onOneFingerPanStart(update);
            qvLog(u"start oneFingerPan"_qs);
        }
    } else if (n == 2 && _currentState != GestureState::twoFingerScale) {
        if (_currentState == GestureState::threeFingerVerticalDrag) {
            _debounceTimer = _clock.start(kDebounceMs, [this, update] {
                _debounceTimer = 0;
                _currentState = GestureState::twoFingerScale;
                if (onTwoFingerScaleStart) onTwoFingerScaleStart(update);
                qvLog(u"debounce start twoFingerScale"_qs);
            });
        } else {
            _currentState = GestureState::twoFingerScale;
            if (onTwoFingerScaleStart) onTwoFingerScaleStart(update);
            qvLog(u"start twoFingerScale"_qs);
        }
    } else if (n == 3 && _currentState != GestureState::threeFingerVerticalDrag) {
        // Needs no delay, as no branch leads here from a higher count. This state has no start
        // callback, only updates.
        _currentState = GestureState::threeFingerVerticalDrag;
        qvLog(u"start threeFingerScale"_qs);
    }
    // Uses the state as just changed, so a gesture that starts at once gets its first update from
    // the same event.
    switch (_currentState) {
    case GestureState::none: break;
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate) onOneFingerPanUpdate(update);
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate) onTwoFingerScaleUpdate(update);
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate) onThreeFingerVerticalDragUpdate(update);
        break;
    }
}

void CustomTouchGestureRecognizer::onScaleEnd() {
    qvLog(u"CustomTouchGestureRecognizer onEnd"_qs);
    stopTimer(_debounceTimer);
    switch (_currentState) {
    case GestureState::twoFingerScale:
        qvLog(u"TwoFingerState.scale onEnd"_qs);
        if (onTwoFingerScaleEnd) onTwoFingerScaleEnd();
        break;
    case GestureState::oneFingerPan:
        qvLog(u"OneFingerState.pan onEnd"_qs);
        if (onOneFingerPanEnd) onOneFingerPanEnd();
        break;
    case GestureState::threeFingerVerticalDrag: qvLog(u"ThreeFingerState.vertical onEnd"_qs); break;
    case GestureState::none: break;
    }
    // The state outlives the end by kDebounceMs. An update that arrives sooner stops this timer in
    // onScaleUpdate() and continues from the kept state.
    _debounceTimer = _clock.start(kDebounceMs, [this] {
        _debounceTimer = 0;
        _currentState = GestureState::none;
    });
}
