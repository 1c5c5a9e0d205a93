#pragma once

// Touch gesture recognition for the session view: a gesture arena in which recognisers compete for
// each pointer, and the recognisers of this system. Time comes from an injectable clock, so the
// recognisers' windows are tested without waiting.
#include "models/input_model.h"

#include <QObject>
#include <QPointF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Timers and the time of day for the recognisers.
class GestureClock {
public:
    virtual ~GestureClock() = default;
    // Runs `callback` once after `ms`; the answer identifies the timer (never 0).
    virtual int start(int ms, std::function<void()> callback) = 0;
    virtual void cancel(int id) = 0;
    // Milliseconds since the epoch.
    virtual qint64 nowMs() const;
};

// The clock of the running program: one-shot Qt timers.
class QtGestureClock : public GestureClock {
public:
    ~QtGestureClock() override;
    int start(int ms, std::function<void()> callback) override;
    void cancel(int id) override;

private:
    QObject _context;
    std::map<int, class QTimer*> _timers;
    int _next = 0;
};

enum class GesturePointerType { down, move, up, cancel };

struct GesturePointerEvent {
    GesturePointerType type = GesturePointerType::down;
    int pointer = 0;
    QPointF position;      // in the window
    QPointF localPosition; // in the covered area
    int buttons = 1;
    PointerDeviceKind kind = PointerDeviceKind::touch;
};

class GestureArenaMember {
public:
    virtual ~GestureArenaMember() = default;
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

// Recognisers compete per pointer: the first to accept wins and the others are rejected; the last
// one left wins once the arena is closed; at the pointer's release the first member wins unless
// the arena is held open.
class GestureArena {
public:
    using Handler = std::function<void(const GesturePointerEvent&)>;

    void add(int pointer, GestureArenaMember* member);
    void resolve(int pointer, GestureArenaMember* member, bool accepted);
    void hold(int pointer);
    void release(int pointer);
    // Routing of a pointer's events to a member that tracks it.
    void startTracking(int pointer, GestureArenaMember* member, Handler handler);
    void stopTracking(int pointer, GestureArenaMember* member);
    // Routes the event, then closes the arena at a down and sweeps it at an up.
    void dispatch(const GesturePointerEvent& event);
    void forget(GestureArenaMember* member);

private:
    struct Arena {
        std::vector<GestureArenaMember*> members;
        bool open = true;
        bool held = false;
        bool pendingSweep = false;
        GestureArenaMember* eager = nullptr;
    };
    void close(int pointer);
    void sweep(int pointer);
    void tryResolve(int pointer);
    void win(int pointer, GestureArenaMember* winner);

    std::map<int, Arena> _arenas;
    std::map<int, std::vector<std::pair<GestureArenaMember*, Handler>>> _routes;
};

// A pointer a recogniser follows for a tap: where, when and with which buttons it went down.
struct TapTracker {
    static constexpr int kMinTimeMs = 40;
    int pointer = 0;
    QPointF initialPosition;
    int initialButtons = 0;
    qint64 downMs = 0;

    bool hasElapsedMinTime(const GestureClock& clock) const { return clock.nowMs() - downMs >= kMinTimeMs; }
    bool isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const;
    bool hasSameButton(const GesturePointerEvent& event) const { return event.buttons == initialButtons; }
};

// Base of this system's recognisers: the arena, the clock and the trackers they share.
class TapTrackingRecognizer : public GestureArenaMember {
public:
    static constexpr double kTouchSlop = 18;
    static constexpr int kPrimaryButton = 1;

    TapTrackingRecognizer(GestureArena& arena, GestureClock& clock) : _arena(arena), _clock(clock) {}
    ~TapTrackingRecognizer() override;

    // The detector offers every pointer-down event; false when this recogniser does not take part.
    virtual bool addPointer(const GesturePointerEvent& down) = 0;

protected:
    TapTracker& track(const GesturePointerEvent& down);
    void untrack(int pointer);
    void stopTimer(int& timer);

    GestureArena& _arena;
    GestureClock& _clock;
    std::map<int, TapTracker> _trackers;
};

// A tap followed by a second touch that is held or dragged: hold-drag start, update and end.
class HoldTapMoveGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr double kSecondTapDistance = 100;
    static constexpr int kTapTimeoutMs = 300;
    using TapTrackingRecognizer::TapTrackingRecognizer;
    ~HoldTapMoveGestureRecognizer() override;

    std::function<void(PointerDeviceKind)> onHoldDragStart;
    std::function<void(const GesturePointerEvent&, QPointF delta)> onHoldDragUpdate;
    std::function<void()> onHoldDragEnd;

    bool addPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;
    bool isDragStarted() const { return _dragStarted; }

private:
    void trackTap(const GesturePointerEvent& down);
    void handleEvent(int pointer, const GesturePointerEvent& event);
    void registerFirstTap(const TapTracker& tracker);
    void registerSecondTap(const TapTracker& tracker);
    void resolve();
    void reject(int pointer);
    void reset();

    bool _dragStarted = false;
    int _firstTapUpTimer = 0;
    int _secondTapDownTimer = 0;
    std::optional<TapTracker> _firstTap;
    std::optional<TapTracker> _secondTap;
    GesturePointerEvent _lastDownEvent;
    std::map<int, QPointF> _lastPositions;
};

// Two fingers that tap together within the window of the first finger's down.
class DoubleFinerTapGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr int kWindowMs = 300;
    using TapTrackingRecognizer::TapTrackingRecognizer;
    ~DoubleFinerTapGestureRecognizer() override;

    std::function<void(const GesturePointerEvent&)> onDoubleFinerTapDown;
    std::function<void(PointerDeviceKind)> onDoubleFinerTap;

    bool addPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override { reject(pointer); }

private:
    void handleEvent(int pointer, const GesturePointerEvent& event);
    void timeoutCheck();
    void resolve();
    void reject(int pointer);
    void reset();

    bool _windowOpen = false;
    int _firstTapDownTimer = 0;
    GesturePointerEvent _lastDownEvent;
    std::set<int> _upPointers;
};

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };
QString gestureStateText(GestureState state);

// A scale update as the touch region receives it.
struct ScaleUpdate {
    int pointerCount = 0;
    QPointF focalPoint;
    QPointF localFocalPoint;
    QPointF focalPointDelta;
    double scale = 1.0;
    std::optional<PointerDeviceKind> kind; // of the fingers, when there are any
};

// A scale recogniser whose updates are split by the number of fingers into a one-finger pan, a
// two-finger scale and a three-finger vertical drag, with a debounce when the count changes.
class CustomTouchGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr int kDebounceMs = 200;
    explicit CustomTouchGestureRecognizer(GestureArena& arena, GestureClock& clock);
    ~CustomTouchGestureRecognizer() override;

    std::function<void(const ScaleUpdate&)> onOneFingerPanStart;
    std::function<void(const ScaleUpdate&)> onOneFingerPanUpdate;
    std::function<void()> onOneFingerPanEnd;
    std::function<void()> onOneFingerPanCancel;
    std::function<void(const ScaleUpdate&)> onTwoFingerScaleStart;
    std::function<void(const ScaleUpdate&)> onTwoFingerScaleUpdate;
    std::function<void()> onTwoFingerScaleEnd;
    std::function<void(const ScaleUpdate&)> onThreeFingerVerticalDragUpdate;

    GestureState state() const { return _currentState; }
    bool addPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

private:
    void handleEvent(int pointer, const GesturePointerEvent& event);
    void onScaleUpdate(const ScaleUpdate& update);
    void onScaleEnd();
    ScaleUpdate currentUpdate() const;
    // The focal point and the span that later updates are measured from, anew per finger count.
    void restartMeasures();

    GestureState _currentState = GestureState::none;
    int _debounceTimer = 0;
    bool _accepted = false;
    std::map<int, GesturePointerEvent> _pointers; // the current position of each finger
    std::map<int, QPointF> _startPositions;
    QPointF _lastFocal;
    double _initialSpan = 0;
};
