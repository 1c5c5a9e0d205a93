#pragma once

// Keeps the display from turning off while held. The lock belongs to the process (all windows share
// one UI thread), so each window's hold is counted and the system request lasts while any is held.
// On Windows it is the thread's execution state; elsewhere it only counts.
void acquireDisplayWakelock();
// Without a matching acquire this does nothing.
void releaseDisplayWakelock();
bool isDisplayWakelockHeld();
