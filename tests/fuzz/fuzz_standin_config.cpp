// The stand-in's own settings file (standin.json) as a user or a test may leave it: written whole,
// then read back through every operation that answers from it. A value of the wrong kind must
// fall back to the default, never fail the operation or crash it.
#include "operation_registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// Operations without arguments that read the file, and a few that take a key.
const char* const kReaders[] = {
    "is_incoming_only", "is_outgoing_only", "is_custom_client", "is_disable_settings",
    "is_disable_account", "is_disable_ab", "is_disable_group_panel", "is_disable_installation",
    "main_is_installed", "main_is_installed_lower_version", "install_install_options",
    "install_install_path", "install_show_run_without_install", "main_get_software_update_url",
    "main_get_new_version", "main_get_version", "main_get_build_date", "main_get_app_name",
    "main_get_app_name_sync", "main_uri_prefix_sync", "main_get_error", "main_check_super_user_permission",
    "main_support_remove_wallpaper", "main_audio_support_loopback", "main_get_sound_inputs",
    "main_current_is_wayland", "main_has_gpu_texture_render", "main_has_hwcodec", "main_has_vram",
    "main_has_file_clipboard", "main_supported_hwdecodings", "main_supported_privacy_mode_impls",
    "main_default_privacy_mode_impl", "get_double_click_time", "main_get_displays", "main_get_main_display",
    "main_get_printer_names", "main_load_recent_peers", "main_load_lan_peers", "main_get_trusted_devices",
    "main_get_options", "main_get_login_device_info", "main_supported_input_source", "main_get_input_source",
    "cm_can_elevate",
};
const char* const kKeyed[][2] = {
    {"main_get_option", "enable-abr"},   {"main_get_option", "api-server"},
    {"main_get_common", "is-printer-installed"}, {"main_get_common", "is-support-printer-driver"},
    {"main_get_common", "update-url"},   {"main_get_buildin_option", "hide-cm"},
    {"main_get_local_option", "theme"},
};

const fs::path& home() {
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / ("kestrune-fuzz-standin-" + std::to_string(::getpid()));
        fs::create_directories(p);
        ::setenv("QUORVANE_STANDIN_HOME", p.c_str(), 1);
        return p;
    }();
    return path;
}

void call(const char* name, const standin::Args& args) {
    const auto handler = standin::findCall(name);
    if (!handler) std::abort(); // a reader that is gone: the list above is out of date
    try {
        (*handler)(args);
    } catch (const standin::CoreFailure&) {
        // A refusal the application is told about, as the wire would tell it.
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(home() / "standin.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* name : kReaders)
        call(name, {});
    for (const auto& [name, key] : kKeyed)
        call(name, {key});
    return 0;
}
