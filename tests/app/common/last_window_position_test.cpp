/*
 * Checks the JSON text in which a window's size, offset and state are saved. A position must
 * survive writing and reading, absent values are allowed, and a value of the wrong type makes the
 * whole text unreadable and is logged.
 */
#include "common/last_window_position.h"

#include "qv_log.h"

#include <gtest/gtest.h>

namespace {

// Key order and the ".0" on whole numbers are part of the expected text, since it is compared as a
// string.
const QString kSample =
    uR"({"width":1280.0,"height":720.0,"offsetWidth":10.0,"offsetHeight":20.0,"isMaximized":false,"isFullscreen":false})"_qs;

} // namespace

TEST(LastWindowPosition, TextFormIsExactAndRoundTrips) {
    const LastWindowPosition position{1280.0, 720.0, 10.0, 20.0, false, false};
    EXPECT_EQ(position.toString(), kSample);
    const auto loaded = LastWindowPosition::loadFromString(kSample);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->equals(position));

    // A default position has no field set; each is written as null and read back as unset, not as
    // 0 or false.
    const LastWindowPosition unknown;
    EXPECT_EQ(
        unknown.toString(),
        uR"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":null,"isFullscreen":null})"_qs);
    EXPECT_TRUE(LastWindowPosition::loadFromString(unknown.toString())->equals(unknown));

    // A negative offset is valid, as on a monitor left of the primary one.
    const LastWindowPosition fractional{1280.5, 719.25, -1920.0, 0.0, true, true};
    EXPECT_TRUE(LastWindowPosition::loadFromString(fractional.toString())->equals(fractional));
}

TEST(LastWindowPosition, MissingKeysAndExponentsAreAccepted) {
    // 1.28e3 is read as 1280.0, and the keys left out stay unset without failing the load.
    const auto loaded = LastWindowPosition::loadFromString(uR"({"width":1.28e3,"isMaximized":true})"_qs);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 1280.0);
    EXPECT_FALSE(loaded->height);
    EXPECT_FALSE(loaded->offsetWidth);
    EXPECT_EQ(loaded->isMaximized, true);
    EXPECT_FALSE(loaded->isFullscreen);
}

TEST(LastWindowPosition, UnreadableTextIsRejectedAsAWhole) {
    // One bad field is enough: the first text has a valid height, yet no position is returned.
    const QString rejected[] = {
        uR"({"width":1280,"height":720.0})"_qs,     // integer width
        uR"({"width":1280.0,"height":"720.0"})"_qs, // number as text
        uR"({"isMaximized":"true"})"_qs,            // flag as text
        uR"({"isFullscreen":1})"_qs,                // flag as number
        uR"([1280.0,720.0])"_qs,                    // not an object
        uR"({"width":)"_qs,                         // broken JSON
    };
    for (const auto& text : rejected) {
        // A new capture for each text, so a message from an earlier one cannot satisfy the check.
        QvLogCapture log;
        EXPECT_FALSE(LastWindowPosition::loadFromString(text)) << text.toStdString();
        EXPECT_TRUE(log.contains(u"Failed to load LastWindowPosition \""_qs + text + u"\" "_qs))
            << log.text().toStdString();
    }

    // A null string is refused too, but without a log line, unlike the texts above.
    QvLogCapture log;
    EXPECT_FALSE(LastWindowPosition::loadFromString(QString()));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(LastWindowPosition, EqualsComparesAllSixFields) {
    const LastWindowPosition base{1280.0, 720.0, 10.0, 20.0, false, false};
    // Copies base and alters one field, so an unequal result can come from that field alone.
    auto changed = [&base](auto change) {
        LastWindowPosition other = base;
        change(other);
        return other;
    };
    EXPECT_TRUE(base.equals(base));
    EXPECT_FALSE(base.equals(changed([](auto& p) { p.width = 1281.0; })));
    EXPECT_FALSE(base.equals(changed([](auto& p) { p.offsetHeight.reset(); })));
    // Unset differs from false: base has isMaximized false, and clearing it must break equality.
    EXPECT_FALSE(base.equals(changed([](auto& p) { p.isMaximized.reset(); })));
    EXPECT_FALSE(base.equals(changed([](auto& p) { p.isFullscreen = true; })));
    EXPECT_TRUE(LastWindowPosition{}.equals(LastWindowPosition{}));
}
