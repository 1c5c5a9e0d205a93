/*
 * Registers handlers that answer questions about the machine without asking it. Facts taken from
 * the configuration are looked up again on each call, with a fixed default behind them, while the
 * keyboard layout, the chosen input source and the texture setting live in the local store. The
 * setters for layout and input source refuse unknown values with CoreFailure before they touch
 * that store. The time of the last remote click is process-wide state, written by
 * noteRemoteMouseTime() and read by main_get_mouse_time.
 */
#include "system_facts.h"

#include "service_support.h"
#include "standin_config.h"
#include "test_control.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>

namespace standin {
namespace {

// A configured list is passed on as it is, even an empty one; a value of another type counts as
// unset.
Json displays() {
    const Json configured = config::value("displays");
    if (configured.is_array()) return configured;
    return Json::array({Json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}});
}

// main_supported_input_source lists these pairs and main_set_input_source accepts their first
// elements, so both have to read them from here to agree.
Json inputSources() {
    const Json configured = config::value("input_sources");
    if (configured.is_array()) return configured;
    return Json::array({Json::array({"Input source 1", "Input source 1"}),
                        Json::array({"Input source 2", "Input source 2"})});
}

// A size field of a configured display (absent: 0). Anything but a whole number that fits an int
// fails the call: the file is written by hand, and a value like 1e30 must not be narrowed.
int sizeField(const Json& display, const char* key) {
    const auto it = display.find(key);
    if (it == display.end()) return 0;
    // The checks come before get<int>(), which converts without complaint. 1920.0 is refused as
    // well, since a number written with a decimal point parses as floating point.
    if (!it->is_number_integer() || *it < std::numeric_limits<int>::min() || *it > std::numeric_limits<int>::max())
        throw std::invalid_argument(std::string("a display's \"") + key + "\" must be a whole number");
    return it->get<int>();
}

// Atomic, so that one thread can note a click while another answers main_get_mouse_time. It stays
// 0 until the first click is noted.
std::atomic<double>& lastRemoteMouseTime() {
    static std::atomic<double> time{0.0};
    return time;
}

void serveFlag(std::string_view operation, bool fallback) {
    // The handler outlives this call, so it owns a copy of the name instead of the view. That name
    // is both the operation and the configuration key.
    serveCall(operation, [name = std::string(operation), fallback](const Args&) {
        return Json(config::flag(name, fallback));
    });
}

} // namespace

void noteRemoteMouseTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Milliseconds since the Unix epoch.
    lastRemoteMouseTime() = double(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void registerSystemFactOperations() {
    serveCall("main_get_displays", [](const Args&) {
        const Json list = displays();
        // With no displays the answer is an empty text, not "[]".
        return Json(list.empty() ? "" : list.dump());
    });
    serveCall("main_get_main_display", [](const Args&) {
        const Json list = displays();
        // The first display in the list counts as the main one; its position is left out of the
        // answer.
        if (list.empty() || !list[0].is_object()) return Json("");
        return Json(Json{{"w", sizeField(list[0], "w")}, {"h", sizeField(list[0], "h")}}.dump());
    });
    serveFlag("main_current_is_wayland", false);
    // Only the exact text "N" turns this off; whatever else the store answers counts as on.
    serveCall("main_get_use_texture_render",
              [](const Args&) { return Json(stores().local.get("use-texture-render") != "N"); });
    serveFlag("main_has_gpu_texture_render", false);
    serveFlag("main_has_hwcodec", false);
    serveFlag("main_has_vram", false);
    serveConstant("main_check_hwcodec", nullptr);
    serveCall("main_supported_hwdecodings", [](const Args&) {
        const Json configured = config::value("main_supported_hwdecodings");
        return Json(configured.is_object() ? configured.dump()
                                           : Json{{"h264", false}, {"h265", false}}.dump());
    });
    serveCall("main_supported_privacy_mode_impls", [](const Args&) {
        const Json configured = config::value("main_supported_privacy_mode_impls");
        return Json(configured.is_array() ? configured.dump() : "[]");
    });
    serveCall("main_default_privacy_mode_impl",
              [](const Args&) { return Json(config::text("main_default_privacy_mode_impl", "")); });
    serveFlag("main_has_file_clipboard", true);
    serveCall("main_clip_cursor", [](const Args& args) {
        // The call is noted for the tests first, then answered with its own fifth argument.
        testcontrol::noteInput("main_clip_cursor", "", args);
        return Json(argBool(args, 4));
    });
    serveConstant("main_set_cursor_position", true);
    serveCall("get_double_click_time", [](const Args&) {
        const Json configured = config::value("get_double_click_time");
        // A fraction or a text in the configuration falls back to 500.
        return configured.is_number_integer() ? configured : Json(500);
    });
    serveConstant("main_check_mouse_time", nullptr);
    serveCall("main_get_mouse_time", [](const Args&) { return Json(lastRemoteMouseTime().load()); });
    serveConstant("host_stop_system_key_propagate", nullptr);
    serveCall("get_local_kb_layout_type",
              [](const Args&) { return Json(stores().local.get("kb_layout_type")); });
    serveCall("set_local_kb_layout_type", [](const Args& args) {
        const std::string type = argText(args, 0);
        if (type != "ISO" && type != "Not ISO")
            throw CoreFailure("invalid_argument", "Unknown keyboard layout type");
        stores().local.set("kb_layout_type", type);
        return Json();
    });
    serveCall("main_supported_input_source", [](const Args&) { return Json(inputSources().dump()); });
    serveCall("main_get_input_source", [](const Args&) {
        const std::string chosen = stores().local.get("input-source");
        return Json(chosen.empty() ? "Input source 1" : chosen);
    });
    serveCall("main_set_input_source", [](const Args& args) {
        const std::string value = argText(args, 1);
        for (const auto& pair : inputSources()) {
            // A hand-written list can hold anything, so entries that are not filled arrays are
            // skipped before their first element is read.
            if (pair.is_array() && !pair.empty() && pair[0] == value) {
                stores().local.set("input-source", value);
                return Json();
            }
        }
        throw CoreFailure("invalid_argument", "Unknown input source");
    });
    serveConstant("main_init_input_source", nullptr);
    serveFlag("main_is_can_screen_recording", true);
    serveFlag("main_is_process_trusted", true);
    serveFlag("main_is_can_input_monitoring", true);
    serveConstant("main_handle_wayland_screencast_restore_token", "");
}

} // namespace standin
