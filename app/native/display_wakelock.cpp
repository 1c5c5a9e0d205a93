/*
 * Counts holds on the display and calls the system only when the count leaves zero or returns to
 * it.
 */
#include "display_wakelock.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Touched on the UI thread only.
int holders = 0;

void applySystemRequest(bool on) {
#if defined(_WIN32)
    // ES_CONTINUOUS makes the request last; passed alone, it clears the display request.
    SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
#else
    (void)on;
#endif
}

} // namespace

void acquireDisplayWakelock() {
    if (holders++ == 0) applySystemRequest(true);
}

void releaseDisplayWakelock() {
    if (holders == 0) return;
    if (--holders == 0) applySystemRequest(false);
}

bool isDisplayWakelockHeld() {
    return holders > 0;
}
