/*
 * Answers the application's option calls from several layers: values fixed by the configuration,
 * the option stores, and state kept in this process. For main options a fixed value overrides the
 * stored one on reading and blocks writing, while the local, frontend and user default options go
 * to stores of their own. Environment variables and transfer job numbers live in memory only and
 * are guarded by a mutex and an atomic, since handlers may run on several threads.
 */
#include "options_service.h"

#include "global_streams.h"
#include "identity_service.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"
#include "update_service.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace standin {
namespace {

// A fixed option's value, or null when the build leaves the option free.
Json fixedOption(const std::string& key) {
    const Json fixed = config::value("fixed_options");
    if (!fixed.is_object()) return nullptr;
    const auto it = fixed.find(key);
    // Only a text value fixes an option; a number or boolean under the key leaves it free.
    return it != fixed.end() && it->is_string() ? *it : Json();
}

// A fixed value hides the stored one without erasing it, so the stored text shows again once the
// key is no longer fixed.
std::string mainOption(const std::string& key) {
    if (const Json fixed = fixedOption(key); fixed.is_string()) return fixed.get<std::string>();
    return stores().main.get(key);
}

// A write to a fixed key is dropped without a failure, so the caller gets the same answer as for a
// change that was stored.
void setMainOption(const std::string& key, const std::string& value) {
    if (fixedOption(key).is_string()) {
        log("main_set_option: " + key + " is fixed by the build; not changed");
        return;
    }
    stores().main.set(key, value);
}

// Atomic, so concurrent callers get different numbers. Post-increment hands out "1" first, then
// "2"; a restarted process begins at 1 again.
std::atomic<std::int64_t>& nextTransferJobId() {
    static std::atomic<std::int64_t> next{1};
    return next;
}

// The order sets precedence: the built-in keys and those the update service answers are taken
// before the configured "common" object, which therefore cannot override them. Reading
// "transfer-job-id" is not neutral, as each read uses up a number. A key nobody knows gives empty
// text.
std::string common(const std::string& key) {
    if (key == "local-permanent-password-set" || key == "permanent-password-set") {
        return identity().hasPermanentPassword() ? "true" : "false";
    }
    if (key == "transfer-job-id") return std::to_string(nextTransferJobId()++);
    if (auto update = updateCommon(key)) return *update;
    if (key == "is-support-printer-driver")
        return config::flag("is_support_printer_driver", false) ? "true" : "false";
    if (key == "is-printer-installed") return config::flag("is_printer_installed", false) ? "true" : "false";
    const Json configured = config::value("common");
    if (configured.is_object() && configured.contains(key) && configured[key].is_string())
        return configured[key].get<std::string>();
    return {};
}

void setCommon(const std::string& key, const std::string& value) {
    // The update service gets the first look at every key; true means it has dealt with it and
    // nothing more is done here.
    if (setUpdateCommon(key, value)) return;
    if (key == "install-printer") {
        log(key + " asked; the stand-in runs nothing");
    } else {
        log("main_set_common: unknown key " + key);
    }
}

// Variables set through main_set_env stay inside the stand-in: setenv is not thread-safe, and a
// variable given by a link must not reach processes started later.
struct Environment {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

Environment& environment() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new Environment;
    return *instance;
}

std::string getEnv(const std::string& key) {
    auto& env = environment();
    {
        std::lock_guard lock(env.mutex);
        if (const auto it = env.values.find(key); it != env.values.end()) return it->second;
    }
    const char* value = std::getenv(key.c_str());
    return value ? value : "";
}

std::string home() {
    const char* value = std::getenv("HOME");
    return value ? value : "";
}

Json configuredList(std::string_view key, Json fallback) {
    const Json value = config::value(key);
    // A configured empty array is kept as it is; the fallback serves only when the value is not an
    // array.
    return value.is_array() ? value : fallback;
}

} // namespace

// Drops only what main_set_env stored, so afterwards the process's own variables show through
// getEnv again.
void clearCoreEnvironment() {
    auto& env = environment();
    std::lock_guard lock(env.mutex);
    env.values.clear();
}

void registerOptionsOperations() {
    // Both names share one handler, so the two forms of the call cannot come to differ.
    auto getMain = [](const Args& args) { return Json(mainOption(argText(args, 0))); };
    serveCall("main_get_option", getMain);
    serveCall("main_get_option_sync", getMain);
    serveCall("main_set_option", [](const Args& args) {
        setMainOption(argText(args, 0), argText(args, 1));
        return Json();
    });
    serveCall("main_get_options", [](const Args&) {
        Json all = stores().main.values();
        if (const Json fixed = config::value("fixed_options"); fixed.is_object()) {
            for (const auto& [key, value] : fixed.items()) {
                // Laid over the stored values to match what a single read answers. The store has
                // already left out its secret keys, and the same test keeps fixed ones out of the
                // listing.
                if (value.is_string() && !isSecretKey(key)) all[key] = value;
            }
        }
        // By default dump throws on invalid UTF-8; replacing the bad bytes keeps one broken value
        // from failing the whole list.
        return Json(all.dump(-1, ' ', false, Json::error_handler_t::replace));
    });
    serveCall("main_is_option_fixed",
              [](const Args& args) { return Json(fixedOption(argText(args, 0)).is_string()); });
    serveConstant("option_synced", true);

    serveCall("main_get_local_option",
              [](const Args& args) { return Json(stores().local.get(argText(args, 0))); });
    serveCall("main_set_local_option", [](const Args& args) {
        stores().local.set(argText(args, 0), argText(args, 1));
        return Json();
    });
    serveCall("get_local_frontend_option",
              [](const Args& args) { return Json(stores().localUi.get(argText(args, 0))); });
    serveCall("set_local_frontend_option", [](const Args& args) {
        stores().localUi.set(argText(args, 0), argText(args, 1));
        return Json();
    });
    serveCall("main_get_user_default_option",
              [](const Args& args) { return Json(userDefaultOption(argText(args, 0))); });
    serveCall("main_set_user_default_option", [](const Args& args) {
        stores().userDefault.set(argText(args, 0), argText(args, 1));
        return Json();
    });
    serveCall("main_get_buildin_option", [](const Args& args) {
        const Json buildin = config::value("buildin_options");
        const std::string key = argText(args, 0);
        // The text test makes a missing key and a value of another type alike answer empty text.
        if (buildin.is_object() && buildin.contains(key) && buildin[key].is_string()) return buildin[key];
        return Json("");
    });

    auto getCommon = [](const Args& args) { return Json(common(argText(args, 0))); };
    serveCall("main_get_common", getCommon);
    serveCall("main_get_common_sync", getCommon);
    serveCall("main_set_common", [](const Args& args) {
        setCommon(argText(args, 0), argText(args, 1));
        return Json();
    });

    serveCall("main_get_env", [](const Args& args) { return Json(getEnv(argText(args, 0))); });
    serveCall("main_set_env", [](const Args& args) {
        const std::string key = argText(args, 0);
        // An environment entry has the form name=value, so a name can be neither empty nor contain
        // the separator.
        if (key.empty() || key.find('=') != std::string::npos)
            throw CoreFailure("invalid_argument", "Invalid environment variable name");
        auto& env = environment();
        std::lock_guard lock(env.mutex);
        env.values[key] = argText(args, 1);
        return Json();
    });

    serveCall("main_get_printer_names", [](const Args&) {
        const Json printers = configuredList("printers", Json::array());
        // No printers is answered as empty text, not as the text of an empty array.
        return Json(printers.empty() ? "" : printers.dump());
    });
    serveCall("main_support_remove_wallpaper",
              [](const Args&) { return Json(config::flag("main_support_remove_wallpaper", false)); });
    serveConstant("main_test_wallpaper", nullptr);
    serveCall("main_video_save_directory", [](const Args& args) {
        return Json(argBool(args, 0) ? home() + "/.local/share/Kestrune/recordings/incoming"
                                     : home() + "/Videos/Kestrune");
    });
    serveCall("main_is_share_rdp",
              [](const Args&) { return Json(stores().main.get("enable-rdp-session-sharing") == "Y"); });
    serveCall("main_set_share_rdp", [](const Args& args) {
        // Off is stored as empty text, which removes the key; the getter counts anything but "Y"
        // as off, so absent and off are the same.
        stores().main.set("enable-rdp-session-sharing", argBool(args, 0) ? "Y" : "");
        return Json();
    });
    serveCall("main_get_sound_inputs", [](const Args&) {
        return configuredList("main_get_sound_inputs", Json::array({"Microphone (Stand-in Audio)"}));
    });
    serveCall("main_audio_support_loopback",
              [](const Args&) { return Json(config::flag("main_audio_support_loopback", true)); });
    serveCall("get_voice_call_input_device", [](const Args& args) {
        // The flag picks one of two separate keys, and the setter below must pick the same way or
        // a chosen device would not be read back.
        return Json(stores().local.get(argBool(args, 0) ? "voice-call-input-cm" : "voice-call-input"));
    });
    serveCall("set_voice_call_input_device", [](const Args& args) {
        stores().local.set(argBool(args, 0) ? "voice-call-input-cm" : "voice-call-input", argText(args, 1));
        return Json();
    });
}

} // namespace standin
