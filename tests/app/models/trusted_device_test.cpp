/*
 * Feeds the trusted device model fixed values and compares the results: days left against a clock
 * passed in by the test, a JSON text parsed into a sorted list, and hwid bytes written back as
 * JSON.
 */
#include "models/trusted_device.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kHour = 60LL * 60 * 1000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kNow = 1'800'000'000'000LL;

// The count goes to the nearest whole day, a half going up: 13 of 24 hours left gives 1, 11 gives
// 0, and 44.5 days left gives 45. Past the limit it stays at 0 instead of turning negative.
TEST(TrustedDeviceTest, DaysRemainingCountsNinetyDaysRoundedToWholeDays) {
    const struct {
        const char* name;
        std::int64_t trustedAgo;
        QString days;
    } cases[] = {
        {"just now", 0, u"90"_qs},
        {"89 days 11 hours ago (13 hours left)", 89 * kDay + 11 * kHour, u"1"_qs},
        {"89 days 13 hours ago (11 hours left)", 89 * kDay + 13 * kHour, u"0"_qs},
        {"exactly 90 days ago", 90 * kDay, u"0"_qs},
        {"a year ago", 365 * kDay, u"0"_qs},
        {"45 days 12 hours ago", 45 * kDay + 12 * kHour, u"45"_qs},
    };
    for (const auto& c : cases) {
        TrustedDevice device;
        device.time = kNow - c.trustedAgo;
        EXPECT_EQ(device.daysRemaining(kNow), c.days) << c.name;
    }
}

TEST(TrustedDeviceTest, ListsNewestFirstAndKeepsWhatWasReadBeforeABadElement) {
    const QString text = uR"([
        {"hwid": [1, 2], "time": 100, "id": "111", "name": "ann", "platform": "Windows"},
        {"hwid": [3], "time": 300, "id": "333", "name": "bob", "platform": "Linux"},
        {"hwid": [4], "time": "late", "id": "444", "name": "eve", "platform": "Mac OS"},
        {"hwid": [5], "time": 500, "id": "555", "name": "zed", "platform": "Linux"}
    ])"_qs;
    // The third element's time is text, so reading ends there and the well-formed fourth is lost
    // with it.
    const auto devices = TrustedDevice::parseList(text);
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].id, u"333"_qs);
    EXPECT_EQ(devices[1].id, u"111"_qs);
    EXPECT_EQ(devices[1].hwid, QByteArray("\x01\x02", 2));
    EXPECT_EQ(devices[1].platform, u"Windows"_qs);
}

TEST(TrustedDeviceTest, NothingUsableGivesAnEmptyList) {
    // In the last text 300 does not fit a byte, so its one element is refused.
    for (const QString& text : {u""_qs, u"{}"_qs, u"\"text\""_qs, u"not json"_qs, u"[{\"hwid\": [300], \"time\": 1, "
                                                                              "\"id\": \"1\", \"name\": \"a\", "
                                                                              "\"platform\": \"b\"}]"_qs})
        EXPECT_TRUE(TrustedDevice::parseList(text).isEmpty()) << text.toStdString();
}

TEST(TrustedDeviceTest, RemovalRequestIsAListOfByteLists) {
    // The length is given because the first byte is zero, which would otherwise end the array.
    EXPECT_EQ(trustedDeviceHwidsJson({QByteArray("\x00\xff", 2), QByteArray("\x07", 1)}), u"[[0,255],[7]]"_qs);
    EXPECT_EQ(trustedDeviceHwidsJson({}), u"[]"_qs);
}

} // namespace
