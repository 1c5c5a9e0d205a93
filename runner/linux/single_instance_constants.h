#pragma once

#include <QtGlobal>

#include <chrono>

namespace single_instance {
using namespace std::chrono_literals;

inline constexpr auto kConnectTimeout = 2000ms;
inline constexpr auto kWriteTimeout = 5000ms;
// A later start sends its message at once; a connection still open after this is dropped.
inline constexpr auto kMessageTimeout = 5000ms;
// How often the listener checks that its socket file is still there and that it accepts again
// after accept() failed (as when file handles run out).
inline constexpr auto kListenerCheckPeriod = 1000ms;
// Connections open at the same time; a new one beyond this drops the oldest.
inline constexpr int kMaxConnections = 16;
inline constexpr qint64 kMaxMessageBytes = 1 << 20;
// Starts waiting to be accepted; a start that finds the queue full tries again within kConnectTimeout.
inline constexpr int kListenBacklog = 50;
} // namespace single_instance
