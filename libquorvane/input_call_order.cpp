/*
 * Records the input calls named in kInputOperations, with their arguments and in order of arrival,
 * for a test to read back. noteInputOrder appends to one queue under a mutex and ignores other
 * operations; the two C functions copy the queue out as JSON or empty it. Reading does not clear,
 * so a test clears first.
 */
#include "input_call_order.h"

#include <array>
#include <cstring>
#include <deque>
#include <mutex>

namespace standin::testcontrol {
namespace {

constexpr std::size_t kMaxCalls = 20000;
constexpr std::array<std::string_view, 8> kInputOperations = {
    "session_send_mouse",     "session_send_pointer", "session_handle_frontend_key_event",
    "session_input_key",      "session_enter_or_leave", "set_cur_session_id",
    "main_clip_cursor",       "main_set_cursor_position",
};

struct Order {
    std::mutex mutex;
    std::deque<Json> calls;
};

Order& order() {
    static auto* instance = new Order; // the core's threads may use it while the process exits
    return *instance;
}

} // namespace

void noteInputOrder(std::string_view operation, const Args& args) {
    bool input = false;
    for (const auto name : kInputOperations)
        input = input || name == operation;
    if (!input) return;
    auto& o = order();
    std::lock_guard lock(o.mutex);
    o.calls.push_back(Json{{"operation", std::string(operation)}, {"args", Json(args)}});
    // Call 20001 pushes out the first, so a long run keeps the latest calls.
    if (o.calls.size() > kMaxCalls) o.calls.pop_front();
}

} // namespace standin::testcontrol

char* quorvane_standin_input_call_order(void) {
    auto& o = standin::testcontrol::order();
    standin::Json list = standin::Json::array();
    {
        std::lock_guard lock(o.mutex);
        for (const auto& call : o.calls)
            list.push_back(call);
    }
    // strdup allocates with malloc, so the caller must free the text. Invalid UTF-8 is replaced,
    // where the default handler would throw.
    return strdup(list.dump(-1, ' ', false, standin::Json::error_handler_t::replace).c_str());
}

void quorvane_standin_clear_input_call_order(void) {
    auto& o = standin::testcontrol::order();
    std::lock_guard lock(o.mutex);
    o.calls.clear();
}
