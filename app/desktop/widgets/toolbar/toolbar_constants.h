#pragma once

#include <chrono>

// How long an expanded, unpinned toolbar waits with the pointer over the remote image before it
// collapses to its handle bar.
inline constexpr std::chrono::milliseconds kToolbarAutoCollapseDelay{5000};
