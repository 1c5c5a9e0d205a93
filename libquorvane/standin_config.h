#pragma once

// The stand-in's configuration: "standin.json" in the home folder, re-read when it changes, with
// values set at run time by the test-control exports taking precedence. Keys:
// - answers named after their operation: the edition flags (is_incoming_only, is_outgoing_only,
//   is_custom_client, is_disable_settings, is_disable_account, is_disable_ab, is_disable_group_panel),
//   main_is_installed, main_is_installed_lower_version, install_show_run_without_install,
//   install_install_options (object), install_install_path, main_get_version, main_get_build_date,
//   main_get_new_version, main_uri_prefix_sync, main_get_error, main_check_super_user_permission,
//   main_support_remove_wallpaper, main_audio_support_loopback, main_get_sound_inputs (list),
//   main_current_is_wayland, main_has_gpu_texture_render, main_has_hwcodec, main_has_vram,
//   main_has_file_clipboard, main_supported_hwdecodings (object), main_supported_privacy_mode_impls
//   (list), main_default_privacy_mode_impl, get_double_click_time, main_is_can_screen_recording,
//   main_is_process_trusted, main_is_can_input_monitoring;
// - app_name, disable_installation (also the runner's exports), main_args (false or a list);
// - buildin_options and fixed_options (objects of texts), common (extra "common" keys);
// - displays ([{"x","y","w","h"}], default one 1920x1080), input_sources ([[key, label]]),
//   printers (list), hide_cm, update_url, download_file_name, is_support_printer_driver,
//   update_sha256 (hex digest the update check announces), update_file (the local file a download
//   copies), download_rate (bytes per second, unset: at once),
//   is_printer_installed, device_name, account_auth_poll_ms (identity-provider login poll, default 1000);
// - simulated peers: recent_peers (seeds a new home), lan_peers (found by discovery), each
//   [{"id", "username", "hostname", "platform", "alias", "has_password"}]; online_peers (ids);
//   demo_peers ({"recent": n, "fav": n, "lan": n}: a new home gets that many generated peers);
//   trusted_devices (used until the list is first changed);
// - simulated sessions (peer_presets.h): peer_password and peer_2fa_code (the preset peers'
//   secrets), audit_server (base address of the audit endpoints, "" none);
// - connection manager: cm_scenario (true: incoming clients over time), cm_can_elevate.

#include "operation_registry.h"

#include <string>
#include <string_view>

namespace standin::config {

// The configured value, or null when neither an override nor the file sets it.
Json value(std::string_view key);
bool flag(std::string_view key, bool fallback);
std::string text(std::string_view key, std::string_view fallback);
// Overrides one key for the rest of the process (test control); null removes the override.
void setOverride(std::string_view key, Json value);
// Removes every override (test control).
void clearOverrides();

} // namespace standin::config
