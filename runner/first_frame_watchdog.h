#pragma once

#include <cstdint>

inline constexpr uint32_t kFirstFrameTimerId = 64277;
inline constexpr uint32_t kFirstFrameTimerPeriodMs = 200;
inline constexpr const char* kFirstFrameGiveUpLine =
    "quorvane: Frontend window did not render its first frame, giving up.\n";

// Decides what each tick of the first-frame timer does until the engine has painted: two forced
// redraws, then nudges that make the view lay itself out, then giving up. Both window
// implementations run their timer through it.
class FirstFrameWatchdog {
public:
    enum class Action { stop, nudgeAndStop, redraw, nudge, giveUp };

    static constexpr uint32_t kLastRedrawTick = 2;
    static constexpr uint32_t kLastNudgeTick = 25;

    void setFirstFrame() { _firstFrame = true; }
    bool hasFirstFrame() const { return _firstFrame; }
    uint32_t ticks() const { return _ticks; }

    // On every show of the window: true when the timer must be started again (count reset).
    bool rearmOnShow(bool hasViewController);
    // The timer stops after stop, nudgeAndStop and giveUp.
    Action tick(bool hasViewController);

private:
    bool _firstFrame = false;
    uint32_t _ticks = 0;
};
