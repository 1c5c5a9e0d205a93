/*
 * Runs the option wrappers of a window against a core whose flags, call record and failures the
 * tests control through standin. Writes go through a wrapper and are then checked as raw text in
 * the core, as a value read back or as a recorded call. The custom client flag has to be set
 * before a window first needs it, because the window keeps its first answer. Some effects come
 * after the awaited task has ended, so those tests poll with eventually.
 */
#include "common/option_wrappers.h"

#include "core_window.h"
#include "qv_log.h"

namespace {

class OptionWrappersTest : public CoreWindowTest {};

struct RoundTrip {
    const char* key;
    bool value;
    const char* normalText; // stored by a normal build
    const char* customText; // stored by a custom client
};

} // namespace

TEST_F(OptionWrappersTest, BoolOptionsRoundTripThroughTheCoreInBothEditions) {
    // Rows run in order within one window, so the second enable-keyboard row also shows that N
    // replaces the text left by the first.
    const RoundTrip cases[] = {
        {"enable-keyboard", true, "", "Y"},        {"enable-keyboard", false, "N", "N"},
        {"enable-udp-punch", true, "Y", "Y"},      {"allow-remote-config-modification", true, "Y", "Y"},
        {"allow-auto-disconnect", false, "", "N"}, {"stop-service", false, "", "N"},
        {"direct-server", true, "Y", "Y"},         {"some-other-key", false, "N", "N"},
    };
    for (const bool custom : {false, true}) {
        // The flag is remembered per window: a fresh window sees the new edition.
        standin.setFlag("is_custom_client", custom);
        Engine otherEngine{{}};
        auto window = new WindowContext(&otherEngine);
        initCore(window);
        for (const auto& c : cases) {
            const QString key = QString::fromLatin1(c.key);
            awaitTask(mainSetBoolOption(window, key, c.value));
            // Comparing the raw text catches a write and a read that are wrong in the same way,
            // which the reads below would let through.
            EXPECT_EQ(core().mainGetOptionSync(key),
                      QString::fromLatin1(custom ? c.customText : c.normalText))
                << c.key << " custom " << custom;
            EXPECT_EQ(awaitTask(mainGetBoolOption(window, key)), c.value) << c.key;
            EXPECT_EQ(mainGetBoolOptionSync(window, key), c.value) << c.key;

            awaitTask(mainSetLocalBoolOption(window, key, c.value));
            EXPECT_EQ(core().mainGetLocalOption(key),
                      QString::fromLatin1(custom ? c.customText : c.normalText));
            EXPECT_EQ(mainGetLocalBoolOptionSync(window, key), c.value) << c.key;
        }
        EXPECT_EQ(defaultOptionWhitelist(window), custom ? u","_qs : QString());
        EXPECT_EQ(defaultOptionAccessMode(window), custom ? u"custom"_qs : QString());
    }
}

TEST_F(OptionWrappersTest, CustomClientIsAskedOncePerWindow) {
    standin.setFlag("is_custom_client", true);
    EXPECT_TRUE(isCustomClient(context));
    // The flag flips after the first question, yet the window must still answer true; the single
    // recorded call proves that defaultOptionYes uses the kept answer as well.
    standin.setFlag("is_custom_client", false);
    EXPECT_TRUE(isCustomClient(context));
    EXPECT_EQ(defaultOptionYes(context), u"Y"_qs);
    EXPECT_EQ(standin.callsOf("is_custom_client").size(), 1u);
}

TEST_F(OptionWrappersTest, UnsetOptionsReadAsTheirGroupDefault) {
    // Neither key was written, so the key alone decides: the enable- one reads as on, the allow-
    // one as off.
    EXPECT_TRUE(mainGetBoolOptionSync(context, u"enable-never-written"_qs));
    EXPECT_FALSE(mainGetBoolOptionSync(context, u"allow-never-written"_qs));
    EXPECT_FALSE(mainGetPeerBoolOptionSync(context, u"123456789"_qs, u"allow-wayland-keyboard"_qs));
    awaitTask(core().mainSetPeerOption(u"123456789"_qs, u"allow-wayland-keyboard"_qs, u"Y"_qs));
    EXPECT_TRUE(mainGetPeerBoolOptionSync(context, u"123456789"_qs, u"allow-wayland-keyboard"_qs));
}

TEST_F(OptionWrappersTest, WhitelistsFixedOptionsAndBuiltInLocks) {
    for (const auto& [text, set] : {std::pair{"", false}, {",", false}, {"10.0.0.1", true}}) {
        awaitTask(core().mainSetOption(u"whitelist"_qs, QString::fromLatin1(text)));
        awaitTask(core().mainSetOption(u"id-whitelist"_qs, QString::fromLatin1(text)));
        EXPECT_EQ(whitelistNotEmpty(context), set) << text;
        EXPECT_EQ(idWhitelistNotEmpty(context), set) << text;
    }
    EXPECT_FALSE(isOptionFixed(context, u"relay-server"_qs));
    EXPECT_FALSE(isChangeIdDisabled(context));
    // The same window was asked just before and said no, so these answers have to follow the core
    // and may not be kept like the custom client flag.
    standin.setFlag("fixed_options", {{"relay-server", "relay.example.net"}});
    standin.setFlag("buildin_options", {{"disable-change-id", "Y"},
                                        {"disable-unlock-pin", "N"},
                                        {"disable-change-permanent-password", "Y"}});
    EXPECT_TRUE(isOptionFixed(context, u"relay-server"_qs));
    EXPECT_TRUE(isChangeIdDisabled(context));
    EXPECT_FALSE(isUnlockPinDisabled(context));
    EXPECT_TRUE(isChangePermanentPasswordDisabled(context));
}

TEST_F(OptionWrappersTest, CanBeBlockedFollowsPermissionsThenAccessMode) {
    struct Case {
        const char* byPermissions;
        const char* accessMode;
        const char* allowModification;
        bool expected;
    };
    // An answer from the permissions settles it; only an empty one lets the access mode and then
    // the modification option decide. With all three empty the result is blocked.
    const Case cases[] = {
        {"true", "view", "", false}, {"false", "full", "Y", true}, {"", "view", "Y", true},
        {"", "full", "", false},     {"", "", "", true},           {"", "custom", "Y", false},
    };
    for (const auto& c : cases) {
        standin.setFlag("common", {{"is-remote-modify-enabled-by-control-permissions", c.byPermissions}});
        awaitTask(core().mainSetOption(u"access-mode"_qs, QString::fromLatin1(c.accessMode)));
        awaitTask(core().mainSetOption(u"allow-remote-config-modification"_qs,
                                       QString::fromLatin1(c.allowModification)));
        EXPECT_EQ(awaitTask(canBeBlocked(context)), c.expected)
            << c.byPermissions << "/" << c.accessMode << "/" << c.allowModification;
    }
}

TEST_F(OptionWrappersTest, ShouldBeBlockedClearsTheFlagForALocalClickAndStopsOnAFailedCheck) {
    Observable<bool> blocked{true};
    // The passed check yields false, which clears the flag straight away and skips the question to
    // the core about the mouse.
    awaitTask(
        shouldBeBlocked(context, &blocked, [] { return []() -> QCoro::Task<bool> { co_return false; }(); }));
    EXPECT_FALSE(blocked.value());
    EXPECT_TRUE(standin.callsOf("main_check_mouse_time").empty());

    blocked.set(true);
    // Without a check the core is asked first and the flag is cleared later, from the event loop;
    // it must still be set when the awaited task ends.
    awaitTask(shouldBeBlocked(context, &blocked));
    EXPECT_EQ(standin.callsOf("main_check_mouse_time").size(), 1u);
    EXPECT_TRUE(blocked.value()); // judged only once the core had time to record remote input
    // No remote mouse input was ever recorded, so the click is the local user's.
    EXPECT_TRUE(eventually([&blocked] { return !blocked.value(); }));
}

TEST_F(OptionWrappersTest, ShouldBeBlockedOutlivedByItsFlagDoesNothing) {
    // Held on the heap so that the flag can be destroyed while the delayed part is still due.
    auto blocked = std::make_unique<Observable<bool>>(true);
    awaitTask(shouldBeBlocked(context, blocked.get()));
    blocked.reset();
    // Keeps the event loop running, so that a delayed part which ignored the end of the flag would
    // get to ask for the mouse time.
    QTest::qWait(300);
    EXPECT_TRUE(standin.callsOf("main_get_mouse_time").empty());
}

TEST_F(OptionWrappersTest, StartServiceWritesTheStopServiceOption) {
    // The option is the inverse of the argument: stopping stores Y, starting stores an empty text.
    awaitTask(start_service(context, false));
    EXPECT_TRUE(eventually([this] { return core().mainGetOptionSync(u"stop-service"_qs) == u"Y"_qs; }));
    awaitTask(start_service(context, true));
    EXPECT_TRUE(eventually([this] { return core().mainGetOptionSync(u"stop-service"_qs).isEmpty(); }));
    EXPECT_TRUE(standin.callsOf("main_set_option").back() == Json::array({"stop-service", ""}));
}

TEST_F(OptionWrappersTest, CoreFailuresReachTheCaller) {
    standin.failNext("main_set_option", "store is read-only");
    EXPECT_ANY_THROW(awaitTask(mainSetBoolOption(context, u"enable-audio"_qs, false)));
    QvLogCapture log;
    // The failure is armed again for the second call. Unlike mainSetBoolOption, start_service does
    // not throw it to the caller; it shows in the log, whose capture has to begin before the call.
    standin.failNext("main_set_option", "store is read-only");
    awaitTask(start_service(context, true));
    EXPECT_TRUE(eventually([&log] { return log.contains(u"Failed to switch the service: "_qs); }));
}
