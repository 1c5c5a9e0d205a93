#pragma once

#include <chrono>

// The custom scale reaches the session this long after the slider stopped.
inline constexpr std::chrono::milliseconds kCustomScaleDebounce{300};
// The trackpad speed reaches its owner this long after it stopped changing.
inline constexpr std::chrono::milliseconds kTrackpadSpeedDebounce{1000};
// After a resolution change the window is fitted to the new size this long later.
inline constexpr std::chrono::milliseconds kResolutionAdjustDelay{3000};
// Leaving full screen takes about this long before the window can be measured again.
inline constexpr std::chrono::milliseconds kLeaveFullscreenWait{700};
// A privacy-mode switch counts as recent (for the page's dialogs) for this long.
inline constexpr std::chrono::seconds kPrivacyModeSwitchAge{3600};
