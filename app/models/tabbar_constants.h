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
// Wheel events over the strip: one strip move this long after the last event, animated over
// kWheelScrollDuration by kWheelScrollFactor times the event's delta.
inline constexpr auto kWheelDebounce = 50ms;
inline constexpr auto kWheelScrollDuration = 200ms;
inline constexpr double kWheelScrollFactor = 2.5;
// A wheel notch without a pixel delta counts as this many pixels.
inline constexpr double kWheelNotchPixels = 40;
// The drop-down's rows of hidden tabs.
inline constexpr int kHiddenTabRowHeight = 32;
// A right-click menu closes by itself after this long.
inline constexpr auto kRightMenuTimeout = 300s;

// Bar heights: the main-window kinds draw a 27 high title bar over a 1 high divider.
inline constexpr int kBarHeight = 28;
inline constexpr int kMainTitleBarHeight = 27;
inline constexpr int kMainDividerHeight = 1;
} // namespace tabbar
