#pragma once

class QWidget;

// How long a field waits after it appears before it takes the keyboard focus.
inline constexpr int kFieldFocusDelayMs = 50;

// Focuses `target` after kFieldFocusDelayMs, unless `owner` is gone by then.
void requestFocusSoon(QWidget* owner, QWidget* target);
