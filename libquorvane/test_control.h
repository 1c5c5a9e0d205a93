#pragma once

// Test control: what tests and demos use to steer the stand-in. Never called by the application.
// The C exports (prefix quorvane_standin_) are declared at the end.

#include "operation_registry.h"
#include "standin_export.h"

#include <cstdint>
#include <string>

namespace standin::testcontrol {

// Records the call (secrets masked) and throws the failure planned for it, if any.
void noteCall(const std::string& operation, const Args& args);
void failNext(const std::string& operation, const std::string& message);
// [{"operation": name, "args": [...]}, ...] in call order.
Json recordedCalls();
void clearRecordedCalls();
// Input calls (mouse, pointer, keys, text, clip cursor, display sizes) in order, secrets masked:
// [{"operation", "session", "args"}, ...]; `sessionId` "" for every session.
void noteInput(const std::string& operation, const std::string& sessionId, const Args& args);
Json inputCalls(const std::string& sessionId);

} // namespace standin::testcontrol

// The recorded input calls of a session (UUID text), or of all when `session_id` is null, as JSON
// text; release it with quorvane_standin_free_text.
QUORVANE_STANDIN_EXPORT char* quorvane_standin_input_calls(const char* session_id);
// Sends a global event's text, as it is, to every stream of that exact application type (a text
// that is no JSON object reaches the window too, as a faulty core's would); returns how many
// streams got it, or -1 when an argument is missing.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_inject_event(const char* app_type,
                                                                   const char* event_json);
// Sets a configuration key (see standin_config.h) to a JSON value for this process; "null"
// removes the setting. Returns 0, or -1 when the value is not JSON.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_set_flag(const char* name, const char* json_value);
// Replaces the peer store by that many recent, favourite and discovered peers (see
// PeersStore::fill); 0, or -1 for a negative count or a failed write.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_fill_peers(std::int32_t recent, std::int32_t fav,
                                                                 std::int32_t lan);
// The core as a fresh process on an empty home folder finds it: the home's files go (the sealing
// key stays), the global streams end, and the clients, the in-memory identity state, the core's
// environment, the overrides of quorvane_standin_set_flag, the planned failures, the recorded
// calls and the answers a test put in place are gone. Sessions still open stay. Between the tests
// of one process.
QUORVANE_STANDIN_EXPORT void quorvane_standin_reset(void);
// The next call of `operation` fails with a core failure carrying `message`.
QUORVANE_STANDIN_EXPORT void quorvane_standin_fail_next(const char* operation, const char* message);
// The recorded calls as JSON text; release it with quorvane_standin_free_text.
QUORVANE_STANDIN_EXPORT char* quorvane_standin_recorded_calls(void);
QUORVANE_STANDIN_EXPORT void quorvane_standin_clear_recorded_calls(void);
QUORVANE_STANDIN_EXPORT void quorvane_standin_free_text(char* text);
// The frame loans of a session (by its UUID text): given, given back, and given back with no loan
// out. Returns 0, or -1 when the session was never added (or is one of many closed since: the last
// 64 closed keep their counts).
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_frame_loans(const char* session_id, std::int64_t* given,
                                                                  std::int64_t* returned,
                                                                  std::int64_t* returned_twice);
