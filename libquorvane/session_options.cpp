// Per-peer session options: kept in the peer's option store (peers_store.h), so they outlive the
// session and the process. Privacy mode and block input are states of the running session.
#include "editions_and_facts.h"
#include "peers_store.h"
#include "service_support.h"
#include "session_service.h"
#include "standin_log.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace standin {
namespace {

// Stored values of the peer, under these keys of its option store.
constexpr std::string_view kViewStyle = "view_style";
constexpr std::string_view kScrollStyle = "scroll_style";
constexpr std::string_view kEdgeThickness = "edge-scroll-edge-thickness";
constexpr std::string_view kImageQuality = "image_quality";
constexpr std::string_view kCustomImageQuality = "custom_image_quality";
constexpr std::string_view kCustomFps = "custom-fps";
constexpr std::string_view kKeyboardMode = "keyboard_mode";
constexpr std::string_view kReverseMouseWheel = "reverse_mouse_wheel";
constexpr std::string_view kTrackpadSpeed = "trackpad-speed";
constexpr std::string_view kDisplaysAsWindows = "displays_as_individual_windows";
constexpr std::string_view kUseAllMyDisplays = "use_all_my_displays_for_the_remote_session";

// The getter answers this when nothing usable is stored for the peer. It is not written to the
// store, so a peer without a choice stays without one.
constexpr int kDefaultCustomImageQuality = 50;

// The session's peer, also while its pages close after the session ended; "" for a session the
// core never had. Such a session reads every option as unset and its writes are dropped, as pages
// may still ask while they are built or torn down.
std::string peerOf(const Args& args) {
    // sessionIdArg throws on an empty id, so "" comes back from here only for an id that is given
    // but has no peer on record.
    const auto sessionId = sessionIdArg(args, 0);
    // The registry keeps the peer id of a session for a while after the session itself is
    // released, which is what lets closing pages still read and write.
    auto peer = sessions().peerOf(sessionId);
    return peer ? *peer : std::string();
}

// An empty result stands both for an option that is not set and for a session without a peer.
// Callers cannot tell the two apart.
std::string stored(const Args& args, std::string_view key) {
    const auto peer = peerOf(args);
    return peer.empty() ? std::string() : peersStore().option(peer, std::string(key));
}

// Without a peer the write is skipped and nothing is thrown, so the setters built on this answer
// the same way whether or not the value was kept.
void store(const Args& args, std::string_view key, const std::string& value) {
    if (const auto peer = peerOf(args); !peer.empty()) peersStore().setOption(peer, std::string(key), value);
}

Json textOrNull(const std::string& value) {
    return value.empty() ? Json() : Json(value);
}

// std::stoi reads leading digits, so "12px" gives 12. Text without a leading number and numbers
// outside the range of int both throw, and come back as null like an unset option.
Json intOrNull(const std::string& value) {
    if (value.empty()) return nullptr;
    try {
        return Json(std::stoi(value));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Reads back the peer's own choice, else the user's default for new sessions; a value outside
// `allowed` is stored as given (the application falls back on its own default for it), and logged.
void serveChoice(std::string_view getter, std::string_view setter, std::string_view key,
                 std::vector<std::string> allowed, bool lowerCase = false) {
    // The handler outlives this call and holds only a view of the key. That works because the keys
    // passed in are constants with static storage; a key built at run time would have to be
    // captured as a std::string.
    serveCall(getter, [key](const Args& args) {
        auto value = stored(args, key);
        if (value.empty()) value = userDefaultOption(std::string(key));
        return textOrNull(value);
    });
    serveCall(setter, [key, allowed = std::move(allowed), lowerCase](const Args& args) {
        std::string value = argText(args, 1);
        // Folding comes before the check and the write, so with it on "ScrollBar" matches
        // "scrollbar" and is also stored in lower case.
        if (lowerCase)
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        // An empty value is in none of the lists, so it is logged too. After it is stored, the
        // getter reads it as no choice and answers the user's default.
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
            log("unusual value stored for " + std::string(key) + ": " + value);
        store(args, key, value);
        return Json();
    });
}

// There is no default and no range check here: 12 is stored as "12" and read back as 12, and an
// option that was never set reads as null.
void serveInteger(std::string_view getter, std::string_view setter, std::string_view key) {
    serveCall(getter, [key](const Args& args) { return intOrNull(stored(args, key)); });
    serveCall(setter, [key](const Args& args) {
        store(args, key, std::to_string(argInt(args, 1)));
        return Json();
    });
}

// The option has three states: "Y", "N", and empty for no choice, which reads as null.
void serveYesNo(std::string_view getter, std::string_view setter, std::string_view key) {
    serveCall(getter, [key](const Args& args) { return textOrNull(stored(args, key)); });
    serveCall(setter, [key](const Args& args) {
        const auto value = argText(args, 1);
        // The check comes before the write, so a refused value leaves the earlier choice in place.
        if (value != "Y" && value != "N" && !value.empty())
            throw CoreFailure("invalid_argument", "Not Y or N");
        store(args, key, value);
        return Json();
    });
}

// Toggle options that are states of the running session, not stored.
bool sessionToggle(const SimulatedSession& session, const std::string& name, bool& on) {
    if (name == "privacy-mode") {
        // Privacy mode has no flag of its own: it is on exactly while the session holds a
        // non-empty implementation key.
        on = !session.privacyModeImpl().empty();
        return true;
    }
    if (name == "block-input") {
        on = session.blockInput();
        return true;
    }
    // For other names `on` is left untouched, and the false result tells the caller to look in the
    // peer's option store instead.
    return false;
}

// The running session answers first for its own toggles. Once it is closed or gone, the same names
// are looked up in the store like the others, where only "Y" counts as on.
bool toggleState(const Args& args) {
    const auto session = sessions().find(sessionIdArg(args, 0));
    const auto name = argText(args, 1);
    bool on = false;
    if (session && !session->isClosed() && sessionToggle(*session, name, on)) return on;
    return stored(args, name) == "Y";
}

} // namespace

// Argument 0 is the session id in the calls registered here. Getters built on stored() also work
// for a closed session, while handlers that use liveSession throw for one.
void registerSessionOptionOperations() {
    serveChoice("session_get_view_style", "session_set_view_style", kViewStyle,
                {"original", "adaptive", "custom"});
    serveChoice("session_get_scroll_style", "session_set_scroll_style", kScrollStyle,
                {"scrollauto", "scrollbar", "scrolledge"}, true);
    serveInteger("session_get_edge_scroll_edge_thickness", "session_set_edge_scroll_edge_thickness",
                 kEdgeThickness);
    serveChoice("session_get_image_quality", "session_set_image_quality", kImageQuality,
                {"best", "balanced", "low", "custom"});
    // The answer is a list with one number, not a bare number: a stored "80" gives [80], and a
    // missing or unreadable value gives [50].
    serveCall("session_get_custom_image_quality", [](const Args& args) {
        const Json value = intOrNull(stored(args, kCustomImageQuality));
        return Json::array({value.is_null() ? kDefaultCustomImageQuality : value.get<int>()});
    });
    serveCall("session_set_custom_image_quality", [](const Args& args) {
        store(args, kCustomImageQuality, std::to_string(argInt(args, 1)));
        return Json();
    });
    // This option has no getter of its own here; its value can be read through session_get_option
    // under the same key.
    serveCall("session_set_custom_fps", [](const Args& args) {
        store(args, kCustomFps, std::to_string(argInt(args, 1)));
        return Json();
    });
    // The codecs travel as JSON text inside a string, and a session the registry does not hold
    // gives an empty string.
    serveCall("session_alternative_codecs", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        return Json(session ? session->peer().alternativeCodecs().dump() : std::string());
    });
    serveCall("session_change_prefer_codec", [](const Args& args) {
        liveSession(sessionIdArg(args, 0));
        return Json();
    });
    serveYesNo("session_get_displays_as_individual_windows", "session_set_displays_as_individual_windows",
               kDisplaysAsWindows);
    serveYesNo("session_get_use_all_my_displays_for_the_remote_session",
               "session_set_use_all_my_displays_for_the_remote_session", kUseAllMyDisplays);
    serveYesNo("session_get_reverse_mouse_wheel_sync", "session_set_reverse_mouse_wheel", kReverseMouseWheel);
    serveInteger("session_get_trackpad_speed", "session_set_trackpad_speed", kTrackpadSpeed);

    serveCall("session_get_keyboard_mode",
              [](const Args& args) { return textOrNull(stored(args, kKeyboardMode)); });
    // Unlike the getter, this needs a session that is still open, because the peer itself is asked
    // whether it supports the mode. An unsupported mode throws before anything is stored.
    serveCall("session_set_keyboard_mode", [](const Args& args) {
        const auto session = liveSession(sessionIdArg(args, 0));
        const auto mode = argText(args, 1);
        if (!session->peer().supportsKeyboardMode(mode))
            throw CoreFailure("invalid_argument", "The peer does not support the keyboard mode " + mode);
        peersStore().setOption(session->peer().id(), std::string(kKeyboardMode), mode);
        return Json();
    });
    // An unknown session answers false and does not throw, so a page may ask before the session is
    // added.
    serveCall("session_is_keyboard_mode_supported", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        return Json(session && session->peer().supportsKeyboardMode(argText(args, 1)));
    });

    // Null covers both an option that is not set and a session without a peer.
    serveCall("session_get_frontend_option", [](const Args& args) {
        const auto peer = peerOf(args);
        return peer.empty() ? Json() : textOrNull(peersStore().uiOption(peer, argText(args, 1)));
    });
    serveCall("session_set_frontend_option", [](const Args& args) {
        if (const auto peer = peerOf(args); !peer.empty())
            peersStore().setUiOption(peer, argText(args, 1), argText(args, 2));
        return Json();
    });

    // While privacy mode is on, its key comes from the running session and hides any stored value
    // of that name. Otherwise the lookup falls through to the store.
    serveCall("session_get_option", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        const auto key = argText(args, 1);
        if (key == "privacy-mode-impl-key" && session && !session->privacyModeImpl().empty())
            return Json(session->privacyModeImpl());
        auto value = stored(args, key);
        // The codec a session uses follows the user's default until the peer has a choice of its own.
        if (value.empty() && key == "codec-preference") value = userDefaultOption(key);
        return textOrNull(value);
    });
    // The key is used as given, so this reaches the same entries as the named setters, for example
    // "view_style", but without their checks or lower-casing.
    serveCall("session_peer_option", [](const Args& args) {
        store(args, argText(args, 1), argText(args, 2));
        return Json();
    });
    // An unset option reads as "" here, where session_get_option gives null, and the user's
    // default codec is not filled in.
    serveCall("session_get_peer_option",
              [](const Args& args) { return Json(stored(args, argText(args, 1))); });

    serveCall("session_toggle_option", [](const Args& args) {
        const auto session = liveSession(sessionIdArg(args, 0));
        const auto name = argText(args, 1);
        if (name.empty()) throw CoreFailure("invalid_argument", "Empty toggle option");
        bool on = false;
        // These two names set a fixed state and do not flip it: sending "block-input" twice leaves
        // input blocked. They must be tested before sessionToggle, which also knows "block-input".
        if (name == "block-input" || name == "unblock-input") {
            session->setBlockInput(name == "block-input");
        } else if (sessionToggle(*session, name, on)) {
            // With block input handled above, only privacy mode arrives here. `on` holds the
            // current state, so its negation is the new one, and the empty key leaves the choice
            // of implementation to setPrivacyMode.
            session->setPrivacyMode("", !on);
        } else {
            // Off is stored as empty text, not "N": "Y" becomes "", and anything else, including
            // "N", becomes "Y".
            const auto peerId = session->peer().id();
            peersStore().setOption(peerId, name, peersStore().option(peerId, name) == "Y" ? "" : "Y");
        }
        return Json();
    });
    // Both names share one handler, so the two forms of the call cannot give different answers.
    serveCall("session_get_toggle_option", [](const Args& args) { return Json(toggleState(args)); });
    serveCall("session_get_toggle_option_sync", [](const Args& args) { return Json(toggleState(args)); });

    serveCall("session_get_common_sync", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        if (!session || argText(args, 1) != "is_screenshot_supported") return Json();
        // Versions are compared as numbers because as text "1.10.0" would sort before "1.2.0".
        const bool supported =
            session->peer().showsDisplays() &&
            versionToNumber(std::string(session->peer().preset().version)) >= versionToNumber("1.2.0");
        return Json(supported ? "true" : "false");
    });
    serveCall("session_set_common", [](const Args& args) {
        const auto session = liveSession(sessionIdArg(args, 0));
        const auto key = argText(args, 1);
        if (key != "continue-insecure-connection") log("session_set_common: unknown key " + key);
        return Json();
    });
}

} // namespace standin
