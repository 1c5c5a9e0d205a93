/*
 * Turns a Qt key event into the session's key input. The native scan code gives the physical key,
 * with the Qt key as fallback, and the logical modifier is then derived from that physical key.
 * Text is kept for presses only, and without control characters. The lock keys are queried
 * separately and are not part of the input.
 */
#include "keyboard/key_input.h"

#include "keyboard/hid_usage.h"

#include <QKeyEvent>

namespace {

// Works from the key's position, so left and right stay apart even where Qt reports the same key
// for both.
LogicalKey logicalFromUsage(std::uint32_t usage) {
    switch (usage) {
    case hid::kAltLeft: return LogicalKey::altLeft;
    case hid::kAltRight: return LogicalKey::altRight;
    case hid::kControlLeft: return LogicalKey::controlLeft;
    case hid::kControlRight: return LogicalKey::controlRight;
    case hid::kShiftLeft: return LogicalKey::shiftLeft;
    case hid::kShiftRight: return LogicalKey::shiftRight;
    case hid::kGuiLeft: return LogicalKey::metaLeft;
    case hid::kGuiRight: return LogicalKey::metaRight;
    default: return LogicalKey::other;
    }
}

// Printable text only: control characters (Enter, Backspace, Escape...) carry no character.
QString printable(const QString& text) {
    // One control character empties the whole text: Ctrl+C, which arrives as 0x03, yields no
    // character.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return {};
    return text;
}

std::uint32_t usageFromScanCode(quint32 scanCode) {
#ifdef Q_OS_WIN
    return hid::fromWindowsScanCode(scanCode);
#else
    return hid::fromXkbKeycode(scanCode);
#endif
}

} // namespace

std::uint32_t hidUsageFromQtKey(int key) {
    // Both numberings run in step here, so the offset carries over: Key_C is 2 past Key_A, giving
    // 0x06 and with the page 0x70006.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return hid::usage(0x04 + std::uint32_t(key - Qt::Key_A));
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return hid::usage(0x1e + std::uint32_t(key - Qt::Key_1));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return hid::usage(0x3a + std::uint32_t(key - Qt::Key_F1));
    switch (key) {
    // HID places 0 after 9 (0x26), while Qt places it before 1, so it cannot join the range above.
    case Qt::Key_0: return hid::usage(0x27);
    case Qt::Key_Return: return hid::usage(0x28);
    // Qt's Key_Enter is the keypad key, and Key_Return the main one.
    case Qt::Key_Enter: return hid::usage(0x58);
    case Qt::Key_Escape: return hid::usage(0x29);
    case Qt::Key_Backspace: return hid::usage(0x2a);
    case Qt::Key_Tab: return hid::usage(0x2b);
    case Qt::Key_Space: return hid::usage(0x2c);
    case Qt::Key_Minus: return hid::usage(0x2d);
    case Qt::Key_Equal: return hid::usage(0x2e);
    case Qt::Key_BracketLeft: return hid::usage(0x2f);
    case Qt::Key_BracketRight: return hid::usage(0x30);
    case Qt::Key_Backslash: return hid::usage(0x31);
    case Qt::Key_Semicolon: return hid::usage(0x33);
    case Qt::Key_Apostrophe: return hid::usage(0x34);
    case Qt::Key_QuoteLeft: return hid::usage(0x35);
    case Qt::Key_Comma: return hid::usage(0x36);
    case Qt::Key_Period: return hid::usage(0x37);
    case Qt::Key_Slash: return hid::usage(0x38);
    case Qt::Key_CapsLock: return hid::usage(0x39);
    case Qt::Key_Print: return hid::usage(0x46);
    case Qt::Key_ScrollLock: return hid::usage(0x47);
    case Qt::Key_Pause: return hid::usage(0x48);
    case Qt::Key_Insert: return hid::usage(0x49);
    case Qt::Key_Home: return hid::usage(0x4a);
    case Qt::Key_PageUp: return hid::usage(0x4b);
    case Qt::Key_Delete: return hid::usage(0x4c);
    case Qt::Key_End: return hid::usage(0x4d);
    case Qt::Key_PageDown: return hid::usage(0x4e);
    case Qt::Key_Right: return hid::usage(0x4f);
    case Qt::Key_Left: return hid::usage(0x50);
    case Qt::Key_Down: return hid::usage(0x51);
    case Qt::Key_Up: return hid::usage(0x52);
    case Qt::Key_NumLock: return hid::usage(0x53);
    case Qt::Key_Menu: return hid::usage(0x65);
    case Qt::Key_Control: return hid::kControlLeft;
    case Qt::Key_Shift: return hid::kShiftLeft;
    case Qt::Key_Alt: return hid::kAltLeft;
    case Qt::Key_AltGr: return hid::kAltRight;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return hid::kGuiLeft;
    case Qt::Key_Super_R: return hid::kGuiRight;
    default: return 0;
    }
}

std::optional<KeyInput> keyInputFromEvent(const QKeyEvent& event) {
    const bool press = event.type() == QEvent::KeyPress;
    // Anything but a press counts as a release here. A held key thus gives one down, a repeat for
    // each further press, and one up at the end.
    if (!press && event.isAutoRepeat()) return std::nullopt;
    KeyInput input;
    input.kind = !press ? KeyEventKind::up : event.isAutoRepeat() ? KeyEventKind::repeat : KeyEventKind::down;
    input.physicalKey = usageFromScanCode(event.nativeScanCode());
    if (!input.physicalKey) input.physicalKey = hidUsageFromQtKey(event.key());
    input.logicalKey = logicalFromUsage(input.physicalKey);
    // Reached when the layout makes Super out of a key whose position is no modifier, such as a
    // remapped Caps Lock. The physical key keeps its real position. A Super key without a known
    // scan code has already become metaLeft or metaRight through the fallback.
    if (input.logicalKey == LogicalKey::other &&
        (event.key() == Qt::Key_Super_L || event.key() == Qt::Key_Super_R))
        input.logicalKey = LogicalKey::superKey;
    if (press) input.character = printable(event.text());
    input.timestamp = event.timestamp();
    return input;
}

LockKeys currentLockKeys() {
    return readLockKeys();
}
