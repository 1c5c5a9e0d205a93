#pragma once

#include <QSize>

#include <chrono>

// Timings of the connection manager's models. Each server model holds a copy so tests can shorten it.
struct CmTimings {
    // Every server model polls the service state (and, in the connection manager, the client count).
    static constexpr std::chrono::milliseconds kServerPoll{500};
    // An authorised client's window is minimised after this unless the user is busy in it.
    static constexpr std::chrono::milliseconds kCmHiddenDelay{3000};

    // The clients' events apply for at most this long per turn of the event loop (at least one each).
    static constexpr std::chrono::milliseconds kClientEventSlice{20};

    std::chrono::milliseconds serverPoll = kServerPoll;
    std::chrono::milliseconds cmHiddenDelay = kCmHiddenDelay;
    std::chrono::milliseconds clientEventSlice = kClientEventSlice;
};

// The poll tick after this many consecutive empty ones closes the connection manager (about 6.5 s).
inline constexpr int kEmptyClientTicksBeforeClose = 12;

// The connection manager sits at the top right of its screen at this size.
inline constexpr QSize kCmWindowSize{300, 490};
// Its size while the side page (chat or file log) is open.
inline constexpr QSize kCmWindowSizeWithSidePage{700, 490};
