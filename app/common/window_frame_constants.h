#pragma once

#include <chrono>

// Timings of saving and restoring window frames; tests may shorten them where they are injected.
inline constexpr std::chrono::milliseconds kSaveWindowDebounce{1000};
// Maximising and full screen are applied this long after the frame is set, once the window has settled.
inline constexpr std::chrono::milliseconds kWindowStateChangeDelay{300};
