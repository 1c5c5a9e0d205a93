/*
 * Checks the start-up decisions as plain calls on values, without opening a window. The command
 * line is turned into a window role, which gives the title and the taskbar entry, while filter and
 * bypass work on the same arguments by stricter rules. Text from the core is copied or converted
 * with checks, and the window's placement is fitted into a work area. The watchdog is the one
 * object with state: its answers depend on the ticks so far, on whether a first frame came and on
 * rearming.
 */
#include "first_frame_watchdog.h"
#include "startup.h"

#include <gtest/gtest.h>

TEST(RunnerStartup, TitleAndTaskbarFollowTheFirstProcessArgument) {
    struct Case {
        Arguments arguments;
        std::u16string title;
        bool taskbar;
    };
    // Only the start of the first argument counts, so "--cm-x" and "--installx" match too, while a
    // leading space or a second place does not.
    const Case cases[] = {
        {{}, u"Kestrune", true},
        {{"--cm"}, u"Kestrune - Connection Manager", false},
        {{"--cm-x"}, u"Kestrune - Connection Manager", false},
        {{"--connect", "--cm"}, u"Kestrune", true},
        {{"--install"}, u"Kestrune - Install", true},
        {{"--installx", "--cm"}, u"Kestrune - Install", true},
        {{" --cm"}, u"Kestrune", true},
    };
    for (const auto& c : cases) {
        const auto role = windowRoleOf(c.arguments);
        EXPECT_EQ(windowTitle(u"Kestrune", role), c.title) << testing::PrintToString(c.arguments);
        EXPECT_EQ(showsOnTaskbar(role), c.taskbar) << testing::PrintToString(c.arguments);
    }
}

TEST(RunnerStartup, InstallationFilterAndBypassUseExactArguments) {
    Arguments arguments{"--install", "--installx", "x--install", "--install ", "--install"};
    // Unlike the window role, this compares whole arguments. It changes the list in place, takes
    // out every match and keeps the order of the rest.
    removeInstallArguments(arguments);
    EXPECT_EQ(arguments, (Arguments{"--installx", "x--install", "--install "}));
    EXPECT_FALSE(hasBypassArgument(arguments));
    EXPECT_TRUE(hasBypassArgument({"--connect", "--cm"}));
    EXPECT_TRUE(hasBypassArgument({"--install"}));
    EXPECT_FALSE(hasBypassArgument({"--cm-x", "--cmx"}));
    EXPECT_EQ(singleInstanceBypass(), (std::vector<std::string>{"--install", "--cm"}));
}

TEST(RunnerStartup, ToUtf8IsStrict) {
    const char16_t unpairedHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t unpairedLow[] = {0xDC00, 0};
    const char16_t highAtEnd[] = {u'a', 0xDBFF, 0};
    EXPECT_EQ(toUtf8(nullptr), "");
    EXPECT_EQ(toUtf8(u""), "");
    EXPECT_EQ(toUtf8(u"plain  \t\n"), "plain  \t\n");
    EXPECT_EQ(toUtf8(u"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // One unpaired surrogate empties the whole result; the valid letters around it are not kept.
    EXPECT_EQ(toUtf8(unpairedHigh), "");
    EXPECT_EQ(toUtf8(unpairedLow), "");
    EXPECT_EQ(toUtf8(highAtEnd), "");

    EXPECT_TRUE(isValidUtf8("\xC3\xA9\xF0\x9F\x98\x80 ok"));
    // In order: a cut-off sequence, an overlong form, an encoded surrogate, a value above
    // U+10FFFF, a byte that UTF-8 never uses, and a continuation byte without a start.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

TEST(RunnerStartup, CoreStringsAreCopiedWithChecks) {
    const char* strings[] = {"--cm", nullptr, "\xFF raw bytes"};
    // A null entry becomes an empty string, so the later ones keep their positions, and bytes that
    // are not valid UTF-8 pass unchanged.
    EXPECT_EQ(copyCoreStrings(strings, 3), (Arguments{"--cm", "", "\xFF raw bytes"}));
    EXPECT_TRUE(copyCoreStrings(strings, 0).empty());
    EXPECT_TRUE(copyCoreStrings(strings, -4).empty());
    EXPECT_TRUE(copyCoreStrings(nullptr, 3).empty());
}

TEST(RunnerStartup, AppNameStopsAtNulAndAtTheBufferEnd) {
    std::u16string buffer(kAppNameBufferLength, u'\0');
    EXPECT_EQ(appNameFromBuffer(buffer.data(), kAppNameBufferLength), u"");
    buffer.replace(0, 4, u"Name");
    EXPECT_EQ(appNameFromBuffer(buffer.data(), kAppNameBufferLength), u"Name");
    // With no NUL in the buffer, only the given length ends the name.
    std::u16string full(kAppNameBufferLength, u'n');
    EXPECT_EQ(appNameFromBuffer(full.data(), kAppNameBufferLength).size(), size_t(kAppNameBufferLength));
}

TEST(RunnerStartup, ClampToWorkAreaShrinksTheSizeAndKeepsTheOrigin) {
    struct Case {
        const char* name;
        Placement placement;
        std::optional<WorkArea> area;
        Placement expected;
    };
    // The size is cut to what is left beyond the origin: 700 - 10 gives 690, and 800 - 900 would
    // be negative and becomes 0. An origin left of the area moves to its edge, 10 to 60. Without
    // an area, 1280 by 984 is the limit, hence 1270 and 974.
    const Case cases[] = {
        {"fits", {10, 10, 800, 600}, WorkArea{0, 0, 1920, 1040}, {10, 10, 800, 600}},
        {"narrow work area", {10, 10, 800, 600}, WorkArea{0, 0, 700, 1040}, {10, 10, 690, 600}},
        {"short work area", {10, 10, 800, 600}, WorkArea{0, 0, 1920, 400}, {10, 10, 800, 390}},
        {"taskbar at the left", {10, 10, 800, 600}, WorkArea{60, 0, 1920, 1040}, {60, 10, 800, 600}},
        {"origin past the edge", {900, 10, 800, 600}, WorkArea{0, 0, 800, 1040}, {900, 10, 0, 600}},
        {"no monitor information", {10, 10, 2000, 2000}, std::nullopt, {10, 10, 1270, 974}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampToWorkArea(c.placement, c.area), c.expected) << c.name;

    EXPECT_EQ(placementOf(std::nullopt), (Placement{0, 0, 1280, 984}));
    EXPECT_EQ(placementOf(WorkArea{0, 0, 805, 700}), (Placement{0, 0, 805, 700}));
}

TEST(FirstFrameWatchdog, RedrawsTwiceThenNudgesThenGivesUp) {
    using Action = FirstFrameWatchdog::Action;
    FirstFrameWatchdog watchdog;
    std::vector<Action> actions;
    // Ticks 0 and 1 redraw, the 23 ticks from 2 to 24 nudge, and tick 25 gives up.
    for (int i = 0; i < 26; ++i)
        actions.push_back(watchdog.tick(true));
    EXPECT_EQ(actions[0], Action::redraw);
    EXPECT_EQ(actions[1], Action::redraw);
    for (int i = 2; i < 25; ++i)
        EXPECT_EQ(actions[i], Action::nudge) << i;
    EXPECT_EQ(actions[25], Action::giveUp);

    // Rearming works even after giving up and starts the count again, so the next tick redraws.
    EXPECT_TRUE(watchdog.rearmOnShow(true));
    EXPECT_EQ(watchdog.ticks(), 0u);
    EXPECT_EQ(watchdog.tick(true), Action::redraw);
    EXPECT_EQ(watchdog.tick(false), Action::stop);
    EXPECT_FALSE(watchdog.rearmOnShow(false));
}

TEST(FirstFrameWatchdog, FirstFrameBeforeShowNudgesOnceAndIsNotRearmed) {
    FirstFrameWatchdog watchdog;
    EXPECT_EQ(watchdog.tick(true), FirstFrameWatchdog::Action::redraw);
    watchdog.setFirstFrame();
    EXPECT_EQ(watchdog.tick(true), FirstFrameWatchdog::Action::nudgeAndStop);
    // Once a first frame has come there is nothing left to watch for, so showing the window does
    // not start the ticks again.
    EXPECT_FALSE(watchdog.rearmOnShow(true));
}
