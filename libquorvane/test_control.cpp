/*
 * Keeps a process-wide record of operation calls and input calls, plus failures planned by
 * operation name, and exposes them through C functions. noteCall() both records a call and raises
 * the failure planned for it, so a failure set by quorvane_standin_fail_next surfaces inside the
 * operation's own call path. The record, the input list and the plans share one mutex. Recorded
 * text leaves as heap-allocated JSON that the caller gives back through
 * quorvane_standin_free_text. quorvane_standin_reset() clears this state together with that of the
 * services, beginning with the peer store.
 */
#include "test_control.h"

#include "cm_service.h"
#include "global_streams.h"
#include "identity_service.h"
#include "input_call_order.h"
#include "json_document.h"
#include "options_service.h"
#include "peers_store.h"
#include "session_service.h"
#include "standin_config.h"
#include "standin_home.h"
#include "standin_log.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

namespace standin::testcontrol {
namespace {

constexpr std::size_t kMaxRecorded = 20000; // oldest calls drop first in long demos

struct Control {
    std::mutex mutex;
    std::deque<Json> calls;
    std::deque<Json> inputs;
    // Keyed by operation name, so an operation has at most one failure waiting; planning another
    // before the call replaces the message.
    std::map<std::string, std::string> plannedFailures;
};

Control& control() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new Control;
    return *instance;
}

} // namespace

// The call is recorded before the plan is looked up, so a call that is made to fail still appears
// in the record. The plan is erased before the throw: the next call of the same operation goes
// through.
void noteCall(const std::string& operation, const Args& args) {
    auto& c = control();
    std::unique_lock lock(c.mutex);
    c.calls.push_back(Json{{"operation", operation}, {"args", redactArgs(operation, args)}});
    if (c.calls.size() > kMaxRecorded) c.calls.pop_front();
    const auto planned = c.plannedFailures.find(operation);
    if (planned == c.plannedFailures.end()) return;
    // Copied out because erasing the entry destroys the string it holds, and the throw comes after
    // that.
    const std::string message = planned->second;
    c.plannedFailures.erase(planned);
    lock.unlock();
    throw CoreFailure("standin", message);
}

void failNext(const std::string& operation, const std::string& message) {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    c.plannedFailures[operation] = message;
}

Json recordedCalls() {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    // The list is copied under the lock, so the caller can serialize it while other threads go on
    // recording.
    Json list = Json::array();
    for (const auto& call : c.calls)
        list.push_back(call);
    return list;
}

// Drops the input calls as well as the operation calls; planned failures stay.
void clearRecordedCalls() {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    c.calls.clear();
    c.inputs.clear();
}

namespace {

void clearPlannedFailures() {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    c.plannedFailures.clear();
}

// Every file and folder of the home but the sealing key, which the stores hold in memory.
void emptyHome() {
    namespace fs = std::filesystem;
    const auto home = standinHome();
    // A home that cannot be opened sets this error and the loop body does not run. The home folder
    // itself is kept.
    std::error_code error;
    for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == "secret.key") continue;
        // Kept apart from the iteration's error, so that one entry that cannot be removed is
        // logged and the walk goes on to the next.
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) log("reset: cannot remove " + it->path().string() + ": " + removeError.message());
    }
}

} // namespace

// Input calls have their own list and limit, so a flood of pointer moves does not push operation
// calls out of the record. No planned failure is looked up here.
void noteInput(const std::string& operation, const std::string& sessionId, const Args& args) {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    c.inputs.push_back(
        Json{{"operation", operation}, {"session", sessionId}, {"args", redactArgs(operation, args)}});
    if (c.inputs.size() > kMaxRecorded) c.inputs.pop_front();
}

Json inputCalls(const std::string& sessionId) {
    auto& c = control();
    std::lock_guard lock(c.mutex);
    Json list = Json::array();
    for (const auto& input : c.inputs) {
        if (sessionId.empty() || input["session"] == sessionId) list.push_back(input);
    }
    return list;
}

} // namespace standin::testcontrol

using namespace standin;

std::int32_t quorvane_standin_inject_event(const char* app_type, const char* event_json) {
    if (!app_type || !event_json) return -1;
    return static_cast<std::int32_t>(globalStreams().sendTextTo(app_type, event_json));
}

std::int32_t quorvane_standin_set_flag(const char* name, const char* json_value) {
    if (!name || !json_value) return -1;
    Json value = parseBoundedJson(json_value);
    if (value.is_discarded()) return -1;
    config::setOverride(name, std::move(value));
    return 0;
}

std::int32_t quorvane_standin_fill_peers(std::int32_t recent, std::int32_t fav, std::int32_t lan) {
    if (recent < 0 || fav < 0 || lan < 0) return -1;
    // An exception must not cross the C boundary, so a failure of the store becomes a log line and
    // -1.
    try {
        peersStore().fill(recent, fav, lan);
    } catch (const std::exception& error) {
        log(std::string("fill peers: ") + error.what());
        return -1;
    }
    return 0;
}

void quorvane_standin_reset(void) {
    peersStore().seedOnNextUse(); // before the home goes: a store made now seeds its file at once
    testcontrol::emptyHome();
    globalStreams().closeAll();
    resetOperations();
    config::clearOverrides();
    clearCoreEnvironment();
    cmService().reset();
    identity().reset();
    testcontrol::clearPlannedFailures();
    testcontrol::clearRecordedCalls();
    quorvane_standin_clear_input_call_order();
}

void quorvane_standin_fail_next(const char* operation, const char* message) {
    if (!operation) return;
    testcontrol::failNext(operation, message ? message : "planned failure");
}

char* quorvane_standin_recorded_calls(void) {
    // With the replace handler, invalid UTF-8 in an argument becomes a replacement character; the
    // default handler would throw out of this C function.
    const std::string text =
        testcontrol::recordedCalls().dump(-1, ' ', false, Json::error_handler_t::replace);
    // strdup allocates with malloc, which is why quorvane_standin_free_text uses std::free and not
    // delete.
    return strdup(text.c_str());
}

void quorvane_standin_clear_recorded_calls(void) {
    testcontrol::clearRecordedCalls();
}

char* quorvane_standin_input_calls(const char* session_id) {
    const std::string text = testcontrol::inputCalls(session_id ? session_id : "")
                                 .dump(-1, ' ', false, Json::error_handler_t::replace);
    return strdup(text.c_str());
}

void quorvane_standin_free_text(char* text) {
    std::free(text);
}

std::int32_t quorvane_standin_frame_loans(const char* session_id, std::int64_t* given, std::int64_t* returned,
                                          std::int64_t* returned_twice) {
    const auto counters = session_id ? sessions().counters(session_id) : nullptr;
    // On -1 the output values are left untouched; on success each pointer may be null when its
    // count is not wanted.
    if (!counters) return -1;
    if (given) *given = counters->given;
    if (returned) *returned = counters->returned;
    if (returned_twice) *returned_twice = counters->returnedTwice;
    return 0;
}
