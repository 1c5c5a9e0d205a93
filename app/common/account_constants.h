#pragma once

#include <QString>

#include <chrono>

// Timings and option keys of the account-server client; tests shorten the timings where they are
// injected.

// The application's own HTTP client gives up on a request after this long.
inline constexpr std::chrono::milliseconds kHttpRequestTimeout{30000};
// How often a request sent through the core is asked for its reply.
inline constexpr std::chrono::milliseconds kHttpPollInterval{100};
// A logout waits this long for the server, then ends the login locally anyway.
inline constexpr std::chrono::milliseconds kLogoutRequestTimeout{2000};

// Local option: account requests go through the core unless this is "N" (read as an "enable-" key).
inline const QString kOptionRouteHttpThroughCore = QStringLiteral("enable-http-through-core");
