/*
 * Checks the functions that turn option texts into switches and back. One table of keys drives
 * three tests: reading, writing for both editions, and a round trip that feeds what bool2option
 * writes into option2bool. The remaining tests cover default texts, whitelist texts, the blocking
 * decision and how soon a click follows remote mouse input. All inputs are passed as arguments, so
 * the tests need no core and can run in any order.
 */
#include "common/option_helpers.h"

#include <gtest/gtest.h>

namespace {

// One key of each group, with what reading gives for "", "Y", "N" and another text, and what
// switching on and off writes in a normal build and in a custom client.
struct KeyCase {
    QString key;
    bool readEmpty, readY, readN, readOther;
    QString onNormal, offNormal, onCustom, offCustom;
};

// The stop-service-now row shows that stop-service is matched whole and not as a prefix: an empty
// text reads as off for the shorter key but as on for the longer one.
const KeyCase kKeyCases[] = {
    {u"enable-file-transfer"_qs, true, true, false, true, u""_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
    {u"enable-udp-punch"_qs, true, true, false, true, u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
    {u"enable-ipv6-punch"_qs, true, true, false, true, u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
    {u"enable-webrtc"_qs, true, true, false, true, u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
    {u"allow-remote-config-modification"_qs, false, true, false, false, u"Y"_qs, u""_qs, u"Y"_qs, u"N"_qs},
    {u"stop-service"_qs, false, true, false, false, u"Y"_qs, u""_qs, u"Y"_qs, u"N"_qs},
    {u"direct-server"_qs, false, true, false, false, u"Y"_qs, u""_qs, u"Y"_qs, u"N"_qs},
    {u"force-always-relay"_qs, false, true, false, false, u"Y"_qs, u""_qs, u"Y"_qs, u"N"_qs},
    {u"view-only"_qs, true, true, false, true, u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
    {u"stop-service-now"_qs, true, true, false, true, u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs},
};

} // namespace

TEST(OptionHelpers, ReadingFollowsTheKeyGroup) {
    for (const auto& c : kKeyCases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(option2bool(c.key, u""_qs), c.readEmpty);
        EXPECT_EQ(option2bool(c.key, u"Y"_qs), c.readY);
        EXPECT_EQ(option2bool(c.key, u"N"_qs), c.readN);
        // The word true gets no special treatment: it reads the way an empty text does, so
        // enable-webrtc is on and direct-server is off.
        EXPECT_EQ(option2bool(c.key, u"true"_qs), c.readOther);
    }
}

TEST(OptionHelpers, WritingFollowsTheKeyGroupAndEdition) {
    for (const auto& c : kKeyCases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(bool2option(c.key, true, false), c.onNormal);
        EXPECT_EQ(bool2option(c.key, false, false), c.offNormal);
        EXPECT_EQ(bool2option(c.key, true, true), c.onCustom);
        EXPECT_EQ(bool2option(c.key, false, true), c.offCustom);
    }
}

// An empty text may be written only for the state it reads back as: in a normal build
// enable-file-transfer stores it for on, stop-service for off.
TEST(OptionHelpers, WhatIsWrittenReadsBackAsWritten) {
    for (const auto& c : kKeyCases)
        for (const bool custom : {false, true})
            for (const bool value : {false, true})
                EXPECT_EQ(option2bool(c.key, bool2option(c.key, value, custom)), value)
                    << c.key.toStdString() << " custom " << custom << " value " << value;
}

TEST(OptionHelpers, DefaultTextsDependOnTheEdition) {
    struct Case {
        QString (*value)(bool);
        QString custom;
    };
    const Case cases[] = {
        {defaultOptionYes, u"Y"_qs},
        {defaultOptionNo, u"N"_qs},
        {defaultOptionLang, u"default"_qs},
        {defaultOptionTheme, u"system"_qs},
        {defaultOptionWhitelist, u","_qs},
        {defaultOptionApproveMode, u"password-click"_qs},
        {defaultOptionAccessMode, u"custom"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value(true), c.custom);
        EXPECT_EQ(c.value(false), QString());
    }
}

TEST(OptionHelpers, WhitelistIsSetUnlessEmptyOrAComma) {
    EXPECT_FALSE(isWhitelistSet(u""_qs));
    EXPECT_FALSE(isWhitelistSet(u","_qs));
    EXPECT_TRUE(isWhitelistSet(u"192.168.1.1"_qs));
    // Only the lone comma stands for no list; two commas already count as set.
    EXPECT_TRUE(isWhitelistSet(u",,"_qs));
}

TEST(OptionHelpers, CanBeBlocked) {
    struct Case {
        QString common, accessMode, allowModification;
        bool blocked;
    };
    // The first text decides alone when it is true or false, so false with full and Y still
    // blocks. When it is empty the access mode decides: view blocks, full does not, and for custom
    // or no mode a Y in the last text prevents blocking.
    const Case cases[] = {
        {u"true"_qs, u"view"_qs, u""_qs, false},  {u"true"_qs, u""_qs, u""_qs, false},
        {u"false"_qs, u"full"_qs, u"Y"_qs, true}, {u""_qs, u"view"_qs, u"Y"_qs, true},
        {u""_qs, u"full"_qs, u""_qs, false},      {u""_qs, u"custom"_qs, u""_qs, true},
        {u""_qs, u""_qs, u"Y"_qs, false},         {u""_qs, u""_qs, u"N"_qs, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canBeBlockedBy(c.common, c.accessMode, c.allowModification), c.blocked)
            << c.common.toStdString() << "/" << c.accessMode.toStdString() << "/"
            << c.allowModification.toStdString();
}

TEST(OptionHelpers, ClickSoonAfterRemoteMouseInputIsTheRemoteUsers) {
    constexpr std::int64_t mouse = 1'700'000'000'000;
    EXPECT_TRUE(isClickFromRemoteMouse(mouse + 50, mouse));
    EXPECT_TRUE(isClickFromRemoteMouse(mouse + 119, mouse));
    // A difference of 119 still counts as remote and 120 no longer does, so the limit itself is
    // excluded.
    EXPECT_FALSE(isClickFromRemoteMouse(mouse + 120, mouse));
    EXPECT_FALSE(isClickFromRemoteMouse(mouse + 200, mouse));
}
