#include "editions_and_facts.h"
#include "json_document.h"
#include "standin_test_support.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace standin;
using namespace standin::testing;

namespace {

TEST(Facts, EditionFlagsFollowTheConfiguration) {
    EXPECT_EQ(call("is_incoming_only"), false);
    EXPECT_EQ(call("main_is_installed"), false);
    // The flags were already read once above, so this also shows that a file written later is
    // picked up. Settings cached at the first read would fail the checks below.
    writeFile(standinHome() / "standin.json",
              R"({"is_incoming_only": true, "main_is_installed": true, "disable_installation": true,
        "app_name": "Helpdesk", "buildin_options": {"hide-help-cards": "Y"}, "fixed_options": {"direct-server": "Y"}})");
    EXPECT_EQ(call("is_incoming_only"), true);
    EXPECT_EQ(call("main_is_installed"), true);
    EXPECT_EQ(call("is_disable_installation"), true);
    EXPECT_EQ(call("main_get_app_name_sync"), "Helpdesk");
    EXPECT_EQ(call("main_get_buildin_option", {"hide-help-cards"}), "Y");
    // An option missing from buildin_options reads as empty text and is not a failure.
    EXPECT_EQ(call("main_get_buildin_option", {"hide-stop-service"}), "");
    // A fixed option reads its fixed value and ignores writes.
    EXPECT_EQ(call("main_is_option_fixed", {"direct-server"}), true);
    call("main_set_option", {"direct-server", "N"});
    EXPECT_EQ(call("main_get_option_sync", {"direct-server"}), "Y");
    // The whole option map has to carry the fixed value too, because a reader of the map does not
    // go through main_get_option_sync.
    EXPECT_EQ(Json::parse(call("main_get_options").get<std::string>())["direct-server"], "Y");
    // Test control wins over the file.
    ASSERT_EQ(quorvane_standin_set_flag("is_incoming_only", "false"), 0);
    EXPECT_EQ(call("is_incoming_only"), false);
    // The value is parsed as JSON. Text that does not parse is reported through the return code
    // and not by an exception.
    EXPECT_EQ(quorvane_standin_set_flag("is_incoming_only", "{bad"), -1);
}

// Test controls take JSON text: nesting too deep for a recursive walk is refused, not a crash.
TEST(Facts, FlagValueNestedTooDeeplyIsRefused) {
    // The brackets are balanced, so the text is well-formed JSON and depth is the only reason left
    // to refuse it.
    const std::size_t depth = 200'000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(quorvane_standin_set_flag("is_incoming_only", deep.c_str()), -1);
    // The object is level 1 and the two arrays are levels 2 and 3, so a limit of 3 accepts the
    // text and a limit of 2 discards it. The four brackets inside the quotes are plain text; a
    // depth count that ignored quoting would reach 7 and wrongly refuse both.
    const std::string shallow = "{\"a\": [[\"[[[[\"]]}";
    EXPECT_TRUE(parseBoundedJson(shallow, 3).is_object());
    EXPECT_TRUE(parseBoundedJson(shallow, 2).is_discarded());
    // The refused value must leave the flag at its default.
    EXPECT_EQ(call("is_incoming_only"), false);
}

TEST(Facts, VersionNumbersGrowWithTheVersion) {
    // Each pair guards one rule. As text, 1.2.9 would sort after 1.2.10, so fields must compare as
    // numbers. 1.9.99 stays below 2.0.0 only if a large low field cannot outweigh a higher one.
    // The part after the plus sign ranks above the same version without it, and missing fields
    // still leave room for 0.0.1 and 1.2.1 above them.
    const std::pair<const char*, const char*> ordered[] = {{"1.2.0", "1.2.1"},  {"1.2.9", "1.2.10"},
                                                           {"1.9.99", "2.0.0"}, {"1.5.0", "1.5.0+68"},
                                                           {"", "0.0.1"},       {"1.2", "1.2.1"}};
    for (const auto& [lower, higher] : ordered)
        EXPECT_LT(versionToNumber(lower), versionToNumber(higher)) << lower << " < " << higher;
    EXPECT_EQ(versionToNumber("1.2.3"), versionToNumber("1.2.3"));
    // A peer's version text is outside input: huge fields saturate, never overflow.
    for (const char* huge : {"99999999999999999999.65535.65535.65535", "65535.65535.65535.65535", "40000"}) {
        EXPECT_GT(versionToNumber(huge), versionToNumber("9.9.9")) << huge;
        // The difference must fit as well. Zero minus the largest 64-bit value is exactly the
        // minimum plus one, which is the lowest result two non-negative numbers can give.
        EXPECT_GE(versionToNumber("") - versionToNumber(huge), std::numeric_limits<std::int64_t>::min() + 1);
    }
    // The two versions lie on either side of the threshold, so 1.2.4 itself must be accepted. A
    // strict comparison against it would fail here.
    EXPECT_EQ(call("is_support_multi_ui_session", {"1.2.4"}), true);
    EXPECT_EQ(call("is_support_multi_ui_session", {"1.2.3"}), false);
}

TEST(Facts, DisplaysAndInputSources) {
    // With nothing configured there is one 1920 by 1080 display at the origin. The results are
    // JSON text and are parsed before comparing, so spacing and key order do not matter. The main
    // display carries the size without the position.
    EXPECT_EQ(Json::parse(call("main_get_displays").get<std::string>()),
              Json::array({Json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}}));
    EXPECT_EQ(Json::parse(call("main_get_main_display").get<std::string>()),
              Json({{"w", 1920}, {"h", 1080}}));
    // An empty display list reads as empty text, not as "[]", so a caller has to test for that
    // before parsing.
    ASSERT_EQ(quorvane_standin_set_flag("displays", "[]"), 0);
    EXPECT_EQ(call("main_get_displays"), "");
    EXPECT_EQ(call("main_get_main_display"), "");
    EXPECT_EQ(call("main_get_input_source"), "Input source 1");
    call("main_set_input_source", {"session-1", "Input source 2"});
    EXPECT_EQ(call("main_get_input_source"), "Input source 2");
    EXPECT_CORE_FAILURE(call("main_set_input_source", {"session-1", "Input source 9"}));
    EXPECT_EQ(call("main_get_sound_inputs").size(), 1u);
    // This one is text that holds a list, while the sound inputs above are a real JSON array whose
    // size can be taken directly.
    EXPECT_EQ(call("main_supported_privacy_mode_impls"), "[]");
}

TEST(Facts, TranslationFollowsTheChosenLanguage) {
    // While no lang option is set, the locale argument decides, and fr_FR selects the texts for
    // fr.
    EXPECT_EQ(call("translate", {"Settings", "en_US"}), "Settings");
    EXPECT_EQ(call("translate", {"Settings", "fr_FR"}), "Paramètres");
    call("main_set_local_option", {"lang", "fr"});
    // Once lang is set it outranks the locale argument, so en_US still yields French.
    EXPECT_EQ(call("translate", {"Settings", "en_US"}), "Paramètres");
    EXPECT_EQ(call("translate", {"no-such-text", "en_US"}), "no-such-text");
    // Without a French text, keys and texts that name something in braces read as in English.
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"id_input_tip", "Enter an ID, an IP address, or a domain name with an optional port (domain:port)."},
             {"Continue with {GitHub}", "Continue with GitHub"},
             {"Install {Kestrune} Printer", "Install Kestrune Printer"},
             {"new-version-of-{Kestrune}-tip", "A new version of Kestrune is available"}})
        EXPECT_EQ(call("translate", {text, "en_US"}), shown) << text;
    const Json langs = Json::parse(call("main_get_langs").get<std::string>());
    // Entries are pairs of code and display name, and their order is part of the result: French is
    // the second one.
    EXPECT_EQ(langs[1], Json::array({"fr", "Français"}));
}

TEST(Facts, EnvironmentSetsStayInsideTheStandin) {
    EXPECT_EQ(call("main_get_env", {"DISABLE_QUORVANE_RESTORE_WINDOW_POSITION"}), "");
    call("main_set_env", {"IS_TERMINAL_ADMIN", "Y"});
    EXPECT_EQ(call("main_get_env", {"IS_TERMINAL_ADMIN"}), "Y");
    EXPECT_EQ(std::getenv("IS_TERMINAL_ADMIN"), nullptr);
    // An equals sign separates name from value in an environment entry, so it cannot be part of a
    // name.
    EXPECT_CORE_FAILURE(call("main_set_env", {"A=B", "x"}));
}

TEST(Facts, UpdateAndInstallCallsAreRecorded) {
    // The stream has to be open before the download is requested, because the download's id is
    // taken from the event sent there.
    auto main = startGlobalStream("main");
    quorvane_standin_clear_recorded_calls();
    call("main_set_common", {"download-new-version", "https://example.invalid/kestrune.msi"});
    const Json event = main->events().at(0);
    EXPECT_EQ(event["name"], "download-new-version");
    const std::string id = event["id"];
    EXPECT_TRUE(Json::parse(call("main_get_common", {"download-data-" + id}).get<std::string>()).is_object());
    call("main_set_common", {"cancel-downloader", id});
    EXPECT_EQ(call("main_get_common_sync", {"download-data-" + id}), "error:Downloader not found");
    const std::string folder = (standinHome() / "Programs" / "Kestrune").string();
    call("install_install_me", {" startmenu desktopicon", folder});
    // The caller owns this text and hands it back through the library's own free function.
    // Json::parse builds its own values, so the text can be released before they are read.
    char* text = quorvane_standin_recorded_calls();
    const Json calls = Json::parse(text);
    quorvane_standin_free_text(text);
    // Five calls were made since the clearing: starting the download, reading its data, cancelling
    // it, reading again and installing. Reads are therefore recorded as well as writes.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(), Json({{"operation", "install_install_me"}, {"args", {" startmenu desktopicon", folder}}}));
}

TEST(Facts, PlannedFailureHitsOnlyTheNextCall) {
    quorvane_standin_fail_next("main_get_my_id", "server unreachable");
    try {
        call("main_get_my_id");
        // Reached only if the call returned normally; without it, a planned failure that never
        // happened would pass unnoticed.
        ADD_FAILURE() << "expected a failure";
    } catch (const CoreFailure& failure) {
        EXPECT_EQ(failure.message, "server unreachable");
    }
    // The plan was used up by the call above, so this one answers normally with a nine-character
    // id.
    EXPECT_EQ(call("main_get_my_id").get<std::string>().size(), 9u);
}

TEST(Facts, ArgumentsOfTheWrongKindFailClearly) {
    // The five calls fail for different reasons: a missing argument, a number where text is
    // needed, text where a boolean is needed, invalid UTF-8 and an unknown layout name. In the
    // UTF-8 case 0xC3 opens a two-byte sequence, but 0x28 cannot continue it.
    EXPECT_CORE_FAILURE(call("main_get_option", {}));
    EXPECT_CORE_FAILURE(call("main_get_option", {42}));
    EXPECT_CORE_FAILURE(call("main_video_save_directory", {"yes"}));
    EXPECT_CORE_FAILURE(call("main_set_local_option", {"theme", std::string("\xc3\x28", 2)}));
    EXPECT_CORE_FAILURE(call("set_local_kb_layout_type", {"Dvorak"}));
    // The refused write must not have stored anything.
    EXPECT_EQ(call("main_get_local_option", {"theme"}), "");
}

TEST(Facts, ConfigurationOfTheWrongShapeFailsClearly) {
    writeFile(standinHome() / "standin.json",
              R"({"displays": [{"w": "wide"}], "recent_peers": [1, {"id": "5", "has_password": "yes"}],
        "is_incoming_only": "yes"})");
    EXPECT_CORE_FAILURE(call("main_get_main_display"));
    // A size no int holds fails the same way (it was narrowed with undefined behaviour).
    for (const char* size : {"1e30", "-1e30", "4294967296", "1.5"}) {
        // 4294967296 is 2 to the power of 32, so keeping just its low 32 bits would turn it into a
        // width of 0 without any error. 1.5 is within range but is not a whole number.
        writeFile(standinHome() / "standin.json", std::string(R"({"displays": [{"w": )") + size + R"(, "h": 1}]})");
        EXPECT_CORE_FAILURE(call("main_get_main_display")) << size;
    }
    // The loop replaced the file, so the first configuration is written again for the lenient
    // reads below.
    writeFile(standinHome() / "standin.json",
              R"({"displays": [{"w": "wide"}], "recent_peers": [1, {"id": "5", "has_password": "yes"}],
        "is_incoming_only": "yes"})");
    // Unlike a display size, these wrongly typed values do not fail. A flag given as text reads as
    // false, the bare number in recent_peers does not hide peer 5, and "yes" does not count as
    // having a password.
    EXPECT_EQ(call("is_incoming_only"), false);
    EXPECT_EQ(call("main_peer_exists", {"5"}), true);
    EXPECT_EQ(call("main_peer_has_password", {"5"}), false);
    writeFile(standinHome() / "standin.json", "{not json");
    // Even a file that is not JSON must not break calls that can answer without it.
    EXPECT_EQ(call("main_get_version"), "1.5.0");
}

TEST(Facts, ConnectionManagerSeesAnEmptyConsistentClientList) {
    EXPECT_EQ(call("cm_get_clients_state"), "[]");
    EXPECT_EQ(call("cm_get_clients_length"), 0);
    EXPECT_TRUE(call("cm_check_clients_length", {0}).is_null());
    EXPECT_TRUE(call("cm_check_clients_length", {2}).is_string());
    EXPECT_EQ(call("cm_get_config", {"hide_cm"}), "");
}

} // namespace
