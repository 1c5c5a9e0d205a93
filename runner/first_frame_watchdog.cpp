/*
 * Counts timer ticks until the first frame and turns the count into the next action.
 */
#include "first_frame_watchdog.h"

bool FirstFrameWatchdog::rearmOnShow(bool hasViewController) {
    if (_firstFrame || !hasViewController) return false;
    _ticks = 0;
    return true;
}

FirstFrameWatchdog::Action FirstFrameWatchdog::tick(bool hasViewController) {
    if (!hasViewController) return Action::stop;
    if (_firstFrame) return Action::nudgeAndStop;
    ++_ticks;
    if (_ticks <= kLastRedrawTick) return Action::redraw;
    // Ticks 3 to 25 nudge; tick 26, about 5.2 seconds in at 200 ms each, gives up.
    if (_ticks <= kLastNudgeTick) return Action::nudge;
    return Action::giveUp;
}
