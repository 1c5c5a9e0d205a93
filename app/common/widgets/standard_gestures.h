#pragma once

// The usual single-pointer recognisers of the gesture arena: tap, double tap and long press. They
// take part beside this system's own recognisers (gestures.h) and use the same arena and clock.
#include "common/widgets/gestures.h"

// A press that ends where it began. Tap down is reported once the press lasted 100 ms or when the
// tap wins the arena; tap up and tap follow the release once the tap has won.
class TapGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr int kPressTimeoutMs = 100;
    using TapTrackingRecognizer::TapTrackingRecognizer;
    ~TapGestureRecognizer() override;

    std::function<void(const GesturePointerEvent&)> onTapDown;
    std::function<void(const GesturePointerEvent&)> onTapUp;
    std::function<void()> onTap;

    bool addPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

private:
    void handleEvent(const GesturePointerEvent& event);
    void checkDown();
    void checkUp();
    void reset();

    std::optional<GesturePointerEvent> _down;
    std::optional<GesturePointerEvent> _up;
    bool _sentTapDown = false;
    bool _won = false;
    int _deadline = 0;
};

// Two taps close in time and place. Double-tap down follows the second touch's down; double tap
// follows its release.
class DoubleTapGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr int kDoubleTapTimeoutMs = 300;
    static constexpr double kDoubleTapSlop = 100;
    using TapTrackingRecognizer::TapTrackingRecognizer;
    ~DoubleTapGestureRecognizer() override;

    std::function<void(const GesturePointerEvent&)> onDoubleTapDown;
    std::function<void()> onDoubleTap;

    bool addPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;

private:
    void trackTap(const GesturePointerEvent& down);
    void handleEvent(int pointer, const GesturePointerEvent& event);
    void registerFirstTap(const TapTracker& tracker);
    void registerSecondTap(const TapTracker& tracker);
    void reject(int pointer);
    void reset();

    std::optional<TapTracker> _firstTap;
    int _doubleTapTimer = 0;
};

// A finger held still for 500 ms. Long-press down is reported as soon as a finger touches; after
// the long press, moves and the release are reported until the finger lifts.
class LongPressGestureRecognizer : public TapTrackingRecognizer {
public:
    static constexpr int kLongPressTimeoutMs = 500;
    using TapTrackingRecognizer::TapTrackingRecognizer;
    ~LongPressGestureRecognizer() override;

    std::function<void(const GesturePointerEvent&)> onLongPressDown;
    std::function<void()> onLongPress;
    std::function<void(const GesturePointerEvent&)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;

    bool addPointer(const GesturePointerEvent& down) override;
    // Winning the arena does not make a long press: only the held time does.
    void acceptGesture(int) override {}
    void rejectGesture(int pointer) override;

private:
    void handleEvent(const GesturePointerEvent& event);
    void reset();

    std::optional<GesturePointerEvent> _down;
    bool _accepted = false;
    int _deadline = 0;
};
