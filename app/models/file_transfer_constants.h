#pragma once

#include <chrono>

// Time-outs of the file-transfer session.
inline constexpr std::chrono::milliseconds kRemoteDirReadTimeout{30000};
inline constexpr std::chrono::milliseconds kEmptyDirsReadTimeout{2000};
inline constexpr std::chrono::milliseconds kRecursiveReadTimeout{2000};

// What FileFetcher waits for its answers; tests shorten them.
struct FileReadTimeouts {
    std::chrono::milliseconds remoteRead = kRemoteDirReadTimeout;
    std::chrono::milliseconds emptyDirsRead = kEmptyDirsReadTimeout;
    std::chrono::milliseconds recursiveRead = kRecursiveReadTimeout;
};
