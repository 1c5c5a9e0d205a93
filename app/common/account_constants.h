#pragma once

#include <QString>

#include <chrono>

// Timings and option keys of the account-server client; tests shorten the timings where they are
// injected.

// The application's own HTTP client gives up on a request after this long.
inline constexpr std::chrono::milliseconds kHttpRequestTimeout{30000};
// A reply of the account server's JSON APIs is refused beyond this size, without being read further.
inline constexpr qint64 kHttpMaxReplyBytes = 4 << 20;
// Once its headers are in, a reply that brings fewer bytes a second than this over kHttpLowSpeedTime
// is given up (as curl's --speed-limit and --speed-time).
inline constexpr qint64 kHttpLowSpeedLimit = 1024;
inline constexpr std::chrono::milliseconds kHttpLowSpeedTime{10000};
// A request through the core that the core has not answered this long after the core's own limit
// is given up.
inline constexpr std::chrono::milliseconds kHttpCoreGrace{5000};
// How often a request sent through the core is asked for its reply.
inline constexpr std::chrono::milliseconds kHttpPollInterval{100};
// A logout waits this long for the server, then ends the login locally anyway.
inline constexpr std::chrono::milliseconds kLogoutRequestTimeout{2000};

// Local option: account requests go through the core unless this is "N" (read as an "enable-" key).
inline const QString kOptionRouteHttpThroughCore = QStringLiteral("enable-http-through-core");
