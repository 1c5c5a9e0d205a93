#include "neutral_operations.h"

#include "service_support.h"

#include <array>
#include <string_view>

namespace standin {
namespace {

// Session operations whose real behaviour comes with the simulated sessions; until then each
// answers the neutral value of its result word (and is recorded like every call).
constexpr std::array<std::string_view, 68> kAnswerNothing{
    "session_reconnect",
    "session_login",
    "session_get_remember",
    "session_send2fa",
    "session_elevate_direct",
    "session_elevate_with_logon",
    "session_ctrl_alt_del",
    "session_lock_screen",
    "session_restart_remote_device",
    "session_switch_sides",
    "session_switch_display",
    "session_refresh",
    "session_request_new_display_init_msgs",
    "session_set_size",
    "session_change_resolution",
    "session_toggle_virtual_display",
    "session_toggle_privacy_mode",
    "session_record_screen",
    "session_take_screenshot",
    "session_request_voice_call",
    "session_close_voice_call",
    "session_send_chat",
    "session_set_audit_guid",
    "session_send_note",
    "session_get_conn_token",
    "session_send_selected_session_id",
    "session_on_waiting_for_image_dialog_show",
    "session_printer_response",
    "set_cur_session_id",
    "session_get_edge_scroll_edge_thickness",
    "session_set_edge_scroll_edge_thickness",
    "session_get_image_quality",
    "session_set_image_quality",
    "session_get_custom_image_quality",
    "session_set_custom_image_quality",
    "session_set_custom_fps",
    "session_change_prefer_codec",
    "session_get_displays_as_individual_windows",
    "session_set_displays_as_individual_windows",
    "session_get_use_all_my_displays_for_the_remote_session",
    "session_set_use_all_my_displays_for_the_remote_session",
    "session_get_keyboard_mode",
    "session_set_keyboard_mode",
    "session_get_reverse_mouse_wheel_sync",
    "session_set_reverse_mouse_wheel",
    "session_get_trackpad_speed",
    "session_set_trackpad_speed",
    "session_get_option",
    "session_peer_option",
    "session_toggle_option",
    "session_get_toggle_option",
    "session_get_common_sync",
    "session_set_common",
    "session_send_mouse",
    "session_send_pointer",
    "session_handle_frontend_key_event",
    "session_handle_frontend_raw_key_event",
    "session_input_key",
    "session_input_string",
    "session_input_os_password",
    "session_enter_or_leave",
    "session_open_terminal",
    "session_send_terminal_input",
    "session_resize_terminal",
    "session_close_terminal",
    "session_add_port_forward",
    "session_remove_port_forward",
    "session_new_rdp",
};

constexpr std::array<std::string_view, 6> kAnswerFalse{
    "will_session_close_close_session",   "session_get_enable_trusted_devices",
    "session_is_multi_ui_session",        "session_get_is_recording",
    "session_is_keyboard_mode_supported", "session_get_toggle_option_sync",
};

constexpr std::array<std::string_view, 7> kAnswerEmptyText{
    "session_handle_screenshot",   "session_get_audit_server_sync", "session_get_audit_guid",
    "session_get_conn_session_id", "session_get_last_audit_note",   "session_alternative_codecs",
    "session_get_peer_option",
};

} // namespace

void registerNeutralOperations() {
    for (auto name : kAnswerNothing)
        serveConstant(name, nullptr);
    for (auto name : kAnswerFalse)
        serveConstant(name, false);
    for (auto name : kAnswerEmptyText)
        serveConstant(name, "");
}

} // namespace standin
