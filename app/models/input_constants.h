#pragma once

#include <chrono>

// Timings of the session input paths.
namespace input_constants {
using namespace std::chrono_literals;

constexpr auto kFlingTick = 30ms;           // trackpad fling step
constexpr auto kHidKeyTap = 100ms;          // between a HID key's press and release
constexpr auto kMobileAppsHold = 500ms;     // the recent-apps button holds the middle button
constexpr auto kRelativeFlush = 16ms;       // relative motion leaves at most once per interval
constexpr auto kRecenterRetry = 100ms;      // between pointer re-centring attempts
constexpr int kRecenterAttempts = 3;
constexpr auto kPeerControlProtection = 1000ms; // after the peer moved its own pointer
constexpr auto kPointerLockCentreDelay = 100ms; // after the last move or resize of the window
} // namespace input_constants
