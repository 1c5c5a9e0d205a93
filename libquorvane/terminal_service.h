#pragma once

// Terminals of simulated sessions. Each terminal is the user's own login shell (a fixed program:
// nothing a peer sends ever becomes a command line) on a real pseudo-terminal, started in the
// peer's sandbox folder. It answers on the session's stream with "terminal_response" events:
// "opened" (with the ids of the peer's terminals still alive in "persistent_sessions"), "data"
// (output as base64 text, at most kOutputChunk bytes and never a split UTF-8 sequence), "closed"
// with the exit code, and "error". When the peer's option "terminal-persistent" is "Y", closing
// the session leaves its terminals running: their latest output (up to kReplayLimit bytes) is
// kept and replayed when a later session of the peer opens the same terminal id.
// While the application has more than kOutputHighWater bytes of the session's events still to
// handle, the terminal is not read: the shell then blocks on a full terminal, as it would behind a
// slow local terminal, and nothing piles up on either side.

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

constexpr std::size_t kOutputChunk = 4096;
constexpr std::size_t kReplayLimit = 8192;
constexpr std::int64_t kOutputHighWater = 256 * 1024;

void registerTerminalOperations();

// The session closed: its terminals end, or stay running for the peer's next session when kept.
// No event goes to the closed session.
void closeSessionTerminals(const std::string& sessionId);

} // namespace standin
