#pragma once

class QWidget;

// How long a field waits after it appears before it takes the keyboard focus.
inline constexpr int kFieldFocusDelayMs = 50;

// Focuses `target` after `delayMs` (0: once the event loop turns, when the dialog holding it is
// shown), unless `owner` or `target` is gone by then.
void requestFocusSoon(QWidget* owner, QWidget* target, int delayMs = kFieldFocusDelayMs);
