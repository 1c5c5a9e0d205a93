/*
 * Pins the exact text shown for file sizes, durations, connection states and strings sent by a
 * peer. Most tests run a table of inputs and expected results through one formatter, with the
 * boundary values in the table. The formatters are called directly, and the connection text also
 * takes an optional translation function.
 */
#include "utils/text_formats.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

TEST(TextFormats, ReadableFileSize) {
    struct Case {
        double size;
        QString text;
    };
    // The unit is chosen before rounding: 1048575 is below 1024 * 1024, so it stays in KB, and
    // 1023.999 rounds to 1024.00. GB is the largest unit, so 5.5 * 1024 GB prints as 5632.00 GB.
    const Case cases[] = {
        {0, u"0 B"_qs},
        {6, u"6 B"_qs},
        {1023, u"1023 B"_qs},
        {1023.4, u"1023 B"_qs},
        {1024, u"1.00 KB"_qs},
        {1536, u"1.50 KB"_qs},
        {1048575, u"1024.00 KB"_qs},
        {1048576, u"1.00 MB"_qs},
        {1073741824, u"1.00 GB"_qs},
        {5.5 * 1073741824.0 * 1024, u"5632.00 GB"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableFileSize(c.size), c.text) << c.size;
    EXPECT_TRUE(readableFileSize(std::numeric_limits<double>::quiet_NaN()).endsWith(u" GB"_qs));
}

TEST(TextFormats, FormatDurationToTime) {
    struct Case {
        std::chrono::milliseconds duration;
        QString text;
    };
    // Part seconds are cut off, not rounded, and negative durations show as zero. Hours don't wrap
    // at a day: 360000 / 3600 gives a three-digit 100.
    const Case cases[] = {
        {0s, u"00:00:00"_qs},       {1999ms, u"00:00:01"_qs}, {61s, u"00:01:01"_qs},
        {3661s, u"01:01:01"_qs},    {86399s, u"23:59:59"_qs}, {25h, u"25:00:00"_qs},
        {360000s, u"100:00:00"_qs}, {-5s, u"00:00:00"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDurationToTime(c.duration), c.text) << c.duration.count();
}

TEST(TextFormats, ConnectionText) {
    struct Case {
        bool secure, direct;
        QString stream, text;
    };
    // The stream name Relay is shown as TCP, and an empty one leaves out the parentheses.
    const Case cases[] = {
        {true, false, u"Relay"_qs, u"Relayed and encrypted connection (TCP)"_qs},
        {true, true, u"UDP"_qs, u"Direct and encrypted connection (UDP)"_qs},
        {false, true, u""_qs, u"Direct and unencrypted connection"_qs},
        {false, false, u"TCP"_qs, u"Relayed and unencrypted connection (TCP)"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getConnectionText(c.secure, c.direct, c.stream), c.text);

    const Translate shout = [](const QString& text) { return text.toUpper(); };
    EXPECT_EQ(getConnectionText(true, true, u"Relay"_qs, shout), u"DIRECT AND ENCRYPTED CONNECTION (TCP)"_qs);
}

TEST(TextFormats, CapitalisedAndNonBreaking) {
    EXPECT_EQ(toCapitalized(u""_qs), u""_qs);
    EXPECT_EQ(toCapitalized(u"remote desktop"_qs), u"Remote desktop"_qs);
    EXPECT_EQ(toCapitalized(u"élan"_qs), u"Élan"_qs);
    // Spaces are replaced one for one, so a double space keeps its width; tabs are left alone.
    EXPECT_EQ(nonBreaking(u"a b  c"_qs), u"a\u00A0b\u00A0\u00A0c"_qs);
    EXPECT_EQ(nonBreaking(u"a\tb"_qs), u"a\tb"_qs);
}

TEST(TextFormats, PeerTextIsIsolatedAndItsControlsAreVisible) {
    const QString isolate(QChar(0x2068)), pop(QChar(0x2069));
    struct Case {
        QString text;
        bool multiline;
        QString shown; // between the isolate marks
    };
    // Controls below U+0020 map to the symbol at U+2400 plus their code, so 0x1B gives U+241B; DEL
    // has its own, U+2421. C1 and direction controls are spelled out as code points. A raw U+2069
    // in the text would close the isolate early. Multiline keeps newline and tab but still shows a
    // carriage return.
    const Case cases[] = {
        {u"Alice"_qs, false, u"Alice"_qs},
        {u"<b>x</b>"_qs, false, u"<b>x</b>"_qs}, // markup stays literal text
        {u"abc\u202Edef"_qs, false, u"abc<U+202E>def"_qs}, // a right-to-left override
        {u"a\u2066b\u2069c\u200F"_qs, false, u"a<U+2066>b<U+2069>c<U+200F>"_qs},
        {u"nul\0x"_qs, false, u"nul\u2400x"_qs},
        {u"bell\a esc\x1B del\x7F c1\u0085"_qs, false, u"bell\u2407 esc\u241B del\u2421 c1<U+0085>"_qs},
        {u"two\nlines\tand\rcr"_qs, false, u"two\u240Alines\u2409and\u240Dcr"_qs},
        {u"two\nlines\tand\rcr"_qs, true, u"two\nlines\tand\u240Dcr"_qs},
        {u"\u05E9\u05DC\u05D5\u05DD"_qs, false, u"\u05E9\u05DC\u05D5\u05DD"_qs}, // right-to-left text itself stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(displayPeerText(c.text, c.multiline), isolate + c.shown + pop);
        EXPECT_EQ(displayPeerText(c.text, c.multiline, false), c.shown); // a window title
    }
}
