#pragma once

#include <chrono>

// Timings and sizes of the tab host and its strip, in one place so tests can read them.
namespace tabbar {
using namespace std::chrono_literals;

// A selection moves the page and scrolls the strip this long after it is made.
inline constexpr auto kSelectDelay = 100ms;
// The strip's scroll-into-view animation.
inline constexpr auto kScrollDuration = 300ms;
// The host asks the window whether it is maximised this long after it starts.
inline constexpr auto kMaximizedCheckDelay = 500ms;

// Bar heights: the main-window kinds draw a 27 high title bar over a 1 high divider.
inline constexpr int kBarHeight = 28;
inline constexpr int kMainTitleBarHeight = 27;
inline constexpr int kMainDividerHeight = 1;
} // namespace tabbar
