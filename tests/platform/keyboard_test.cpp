// Physical keys as HID usages from the native scan codes of both window systems and from Qt keys.
#include "keyboard/hid_usage.h"
#include "keyboard/key_input.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Each row is one key seen from both systems, so a wrong entry in either table shows up as a usage
// that differs from the shared one.
TEST(KeyboardTest, ScanCodesOfBothWindowSystemsGiveTheSameUsages) {
    struct Case {
        const char* key;
        std::uint32_t xkb;
        std::uint32_t windows;
        std::uint32_t usage;
    };
    // Plain keys differ by a fixed 8 between the columns: A is 38 against 0x1e, which is 30.
    // Windows marks the second key of a pair with 0x100, as in Left Ctrl 0x1d and Right Ctrl
    // 0x11d. A code in neither table gives usage 0.
    const Case cases[] = {
        {"A", 38, 0x1e, 0x70004},         {"1", 10, 0x02, 0x7001e},          {"Enter", 36, 0x1c, 0x70028},
        {"Keypad Enter", 104, 0x11c, 0x70058}, {"Left Shift", 50, 0x2a, 0x700e1}, {"Right Shift", 62, 0x36, 0x700e5},
        {"Left Ctrl", 37, 0x1d, 0x700e0}, {"Right Ctrl", 105, 0x11d, 0x700e4}, {"Right Alt", 108, 0x138, 0x700e6},
        {"Left GUI", 133, 0x15b, 0x700e3}, {"Right GUI", 134, 0x15c, 0x700e7}, {"Up", 111, 0x148, 0x70052},
        {"F12", 96, 0x58, 0x70045},       {"unknown", 3, 0x1ff, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hid::fromXkbKeycode(c.xkb), c.usage) << c.key;
        EXPECT_EQ(hid::fromWindowsScanCode(c.windows), c.usage) << c.key;
    }
}

TEST(KeyboardTest, KeyEventsTellModifierSidesRepeatsAndPrintableText) {
    // Qt::Key_Shift is the same for both sides, so the side comes from scan code 62, the Right
    // Shift row above.
    QKeyEvent rightShift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 62, 0, 0);
    auto input = keyInputFromEvent(rightShift);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->logicalKey, LogicalKey::shiftRight);
    EXPECT_EQ(input->physicalKey, hid::kShiftRight);

    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_qs, true);
    input = keyInputFromEvent(repeat);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->kind, KeyEventKind::repeat);
    EXPECT_EQ(input->character, u"a"_qs);
    EXPECT_EQ(input->physicalKey, 0x70004u); // no scan code: from the Qt key

    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_qs, true);
    EXPECT_FALSE(keyInputFromEvent(repeatRelease)); // the release half of an auto-repeat

    // Qt supplies "\b" as this key's text, but a control character is not printable, so the
    // character stays empty. A release reports none either, although its event carries "a".
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, u"\b"_qs);
    EXPECT_EQ(keyInputFromEvent(backspace)->character, QString());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_qs);
    EXPECT_EQ(keyInputFromEvent(release)->character, QString());
}

} // namespace
