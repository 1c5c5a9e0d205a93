#pragma once

#include <chrono>
#include <cstddef>

// Entries named per list of a job's result (failed, skipped); the counts go on beyond it.
inline constexpr std::size_t kJobResultListLimit = 100;
// How much of a job event a log line holds.
inline constexpr long long kJobEventLogLength = 2048;

// Time-outs of the file-transfer session.
inline constexpr std::chrono::milliseconds kRemoteDirReadTimeout{30000};
inline constexpr std::chrono::milliseconds kEmptyDirsReadTimeout{2000};
inline constexpr std::chrono::milliseconds kRecursiveReadTimeout{2000};
// How long the delete flow waits for the result of one removal.
inline constexpr std::chrono::milliseconds kJobResultTimeout{5000};
// The one-way transfer error is shown at most once in this time (and not this soon after start).
inline constexpr std::chrono::milliseconds kOneWayTipInterval{3000};

// What FileFetcher waits for its answers; tests shorten them.
struct FileReadTimeouts {
    std::chrono::milliseconds remoteRead = kRemoteDirReadTimeout;
    std::chrono::milliseconds emptyDirsRead = kEmptyDirsReadTimeout;
    std::chrono::milliseconds recursiveRead = kRecursiveReadTimeout;
};

// What JobController waits and spaces; tests shorten them.
struct JobTimings {
    std::chrono::milliseconds resultTimeout = kJobResultTimeout;
    std::chrono::milliseconds oneWayTipInterval = kOneWayTipInterval;
};

// The pauses of a pane's start: before it opens its first folder, and before its one retry.
inline constexpr std::chrono::milliseconds kPaneReadyPause{100};
inline constexpr std::chrono::milliseconds kPaneRetryPause{1000};
// How often the overwrite questions are looked for while none is being asked.
inline constexpr std::chrono::milliseconds kOverwritePollPeriod{100};
