#pragma once

#include <chrono>

// Timings and addresses of the main window's home and connection pages.
namespace home {
using namespace std::chrono_literals;

// The home page re-reads the own ID, the core's error and the service flag this often.
inline constexpr auto kRefreshPeriod = 1s;
// An incoming-only window is fitted to its home pane this long after the pane was built again.
inline constexpr auto kRefitDelay = 300ms;
// The connection page's status line asks the core for the service state this often.
inline constexpr auto kStatusPollPeriod = 1s;
// Tooltips of the connection page's help icon show after the pointer rests this long.
inline constexpr auto kHelpTooltipDelay = 300ms;

// Pages the home page opens in the browser.
inline constexpr char kDownloadPageUrl[] = "https://kestrune.example/download";
// The release notes of a version: this address followed by the version.
inline constexpr char kReleaseNotesUrl[] = "https://kestrune.example/releases/tag/";
inline constexpr char kPricingPageUrl[] = "https://kestrune.example/pricing";
} // namespace home
