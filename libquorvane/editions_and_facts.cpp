/*
 * Registers handlers that answer questions about the edition, version, name and languages of the
 * application. Most answers come from a setting named after the operation, with a fallback given
 * at registration; a few are fixed or computed from the arguments. The handlers read settings when
 * called, not when registered. Version texts are packed into one integer so that they compare as
 * numbers.
 */
#include "editions_and_facts.h"

#include "global_streams.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace standin {
namespace {

constexpr std::string_view kAppName = "Kestrune";

void serveFlag(std::string_view operation, bool fallback) {
    // The handler keeps its own copy of the name, because a string_view does not own its text and
    // the handler outlives this call.
    serveCall(operation, [name = std::string(operation), fallback](const Args&) {
        return Json(config::flag(name, fallback));
    });
}

void serveText(std::string_view operation, std::string fallback) {
    serveCall(operation, [name = std::string(operation), fallback = std::move(fallback)](const Args&) {
        return Json(config::text(name, fallback));
    });
}

std::string appName() {
    return config::text("app_name", kAppName);
}

} // namespace

// Reads up to four numeric fields separated by '.', '+' or '-' and packs them, the first highest;
// missing fields are zero. "1.2.4" gives 1, 2, 4, 0, or 281483566907392, and "1.2.4-1" ranks just
// above it. Text that starts with a letter gives 0.
std::int64_t versionToNumber(const std::string& version) {
    std::array<std::int64_t, 4> parts{};
    std::size_t part = 0;
    bool inDigits = false;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            // Capping at each digit keeps a field within 16 bits, so it cannot spill into the next
            // higher one, and keeps a long run of digits from overflowing.
            parts[part] = std::min<std::int64_t>(parts[part] * 10 + (c - '0'), 65535);
            inDigits = true;
        } else if ((c == '.' || c == '+' || c == '-') && inDigits) {
            // A separator closes a field only after digits, so repeated ones count once; the one
            // after the fourth field ends the reading before `part` leaves the array.
            if (++part == parts.size()) break;
            inDigits = false;
        } else if (c != '.' && c != '+' && c != '-') {
            break; // the number ends at the first character that is not part of a version
        }
    }
    // Four 16-bit fields would need 64 bits unsigned; the major one keeps 15 so that the number,
    // and the difference of two such numbers, stays within a signed 64-bit value.
    parts[0] = std::min<std::int64_t>(parts[0], 32767);
    std::int64_t number = 0;
    for (auto value : parts)
        number = number * 65536 + value;
    return number;
}

void registerEditionAndFactOperations() {
    for (const char* flag :
         {"is_incoming_only", "is_outgoing_only", "is_custom_client", "is_disable_settings",
          "is_disable_account", "is_disable_ab", "is_disable_group_panel",
          "main_is_installed_lower_version", "install_show_run_without_install"}) {
        serveFlag(flag, false);
    }
    // One setting decides both this flag and the runner's installation filter.
    serveCall("is_disable_installation",
              [](const Args&) { return Json(config::flag("disable_installation", false)); });

    serveCall("main_update_me", [](const Args&) {
        log("upgrade of the installed copy asked; the stand-in runs nothing");
        return Json(true);
    });
    serveText("main_get_new_version", "");
    serveText("main_get_version", "1.5.0");
    serveText("main_get_build_date", "2025-01-01 00:00");
    serveCall("main_get_app_name", [](const Args&) { return Json(appName()); });
    serveCall("main_get_app_name_sync", [](const Args&) { return Json(appName()); });
    serveText("main_uri_prefix_sync", "kestrune://");
    serveCall("version_to_number", [](const Args& args) { return Json(versionToNumber(argText(args, 0))); });
    serveCall("is_support_multi_ui_session", [](const Args& args) {
        return Json(versionToNumber(argText(args, 0)) >= versionToNumber("1.2.4"));
    });
    serveCall("main_get_langs", [](const Args&) {
        // The answer is a string holding JSON text, not an array. Json::array is spelt out because
        // a braced list of string pairs would become an object, as the events below rely on.
        return Json(Json::array({Json::array({"en", "English"}), Json::array({"fr", "Français"})}).dump());
    });
    serveCall("main_change_language", [](const Args& args) {
        globalStreams().sendToAllBut("main", Json{{"name", "language"}, {"lang", argText(args, 0)}});
        return Json();
    });
    serveCall("main_change_theme", [](const Args& args) {
        // "dark" carries the argument as text, not as a boolean.
        globalStreams().sendToAllBut("main", Json{{"name", "theme"}, {"dark", argText(args, 0)}});
        return Json();
    });
    serveConstant("main_on_main_window_close", nullptr);
    serveConstant("main_hide_dock", true);
}

} // namespace standin
