#include "neutral_operations.h"

#include "service_support.h"

#include <array>
#include <string_view>

namespace standin {
namespace {

// Terminal and port-forward operations answer nothing until their simulation exists (each is
// recorded like every call).
constexpr std::array<std::string_view, 7> kAnswerNothing{
    "session_open_terminal",  "session_send_terminal_input", "session_resize_terminal",
    "session_close_terminal", "session_add_port_forward",    "session_remove_port_forward",
    "session_new_rdp",
};

} // namespace

void registerNeutralOperations() {
    for (auto name : kAnswerNothing)
        serveConstant(name, nullptr);
}

} // namespace standin
