#pragma once

#include <chrono>

// How long transient UI lives. Each window holds a copy (WindowUi::timings) so tests can shorten it.
struct UiTimings {
    static constexpr std::chrono::milliseconds kToastDuration{3000};
    static constexpr std::chrono::milliseconds kCountDownTick{1000};
    // How often the ID change asks the core whether it finished.
    static constexpr std::chrono::milliseconds kAsyncStatusPoll{100};

    std::chrono::milliseconds toastDuration = kToastDuration;
    std::chrono::milliseconds countDownTick = kCountDownTick;
    std::chrono::milliseconds asyncStatusPoll = kAsyncStatusPoll;
};

// A moved overlay stores its position once it has rested this long.
inline constexpr std::chrono::milliseconds kDraggablePositionStoreDelay{500};
