/*
 * Translates Qt key presses and pasted text into what a terminal expects. sendTerminalKey tries
 * its cases in a fixed order: Ctrl combinations with a control character of their own, then
 * special keys, then Ctrl with a letter, and last the text the key produced. The first case that
 * matches wins, so moving one changes what a key sends. Results go to the surface either as raw
 * input or as a key or character with libvterm modifiers.
 */
#include "models/terminal_input.h"

#include "models/terminal_surface.h"

#include <vterm_keycodes.h>

namespace {
int vtermModifiers(Qt::KeyboardModifiers modifiers) {
    int result = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) result |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier) result |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier) result |= VTERM_MOD_CTRL;
    return result;
}

int vtermKey(int key) {
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return VTERM_KEY_KP_ENTER;
    case Qt::Key_Tab:
    // Shares Tab's code; sendTerminalKey adds the Shift that tells the two apart.
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // F5 gives Key_F5 - Key_F1 + 1 = 5. Keys above F12 have no mapping and fall through to their
    // text.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1);
    return VTERM_KEY_NONE;
}

// The character xterm sends for Ctrl with a key that is not a letter, or -1: the keys of the
// ASCII controls and the digits of the VT220 keyboard's control row (Ctrl+2 NUL .. Ctrl+8 DEL).
int controlCharacter(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Space:
    case Qt::Key_At:
        return 0x00;
    case Qt::Key_BracketLeft:
        return 0x1b;
    case Qt::Key_Backslash:
        return 0x1c;
    case Qt::Key_BracketRight:
        return 0x1d;
    case Qt::Key_AsciiCircum:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
        // The keypad's slash is left to the text path, as are the keypad digits below.
        return keypad ? -1 : 0x1f;
    default:
        break;
    }
    if (keypad || key < Qt::Key_2 || key > Qt::Key_8) return -1;
    static constexpr int kDigitRow[] = {0x00, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x7f}; // 2 .. 8
    // Ctrl+6 reads index 6 - 2 = 4, which is 0x1e.
    return kDigitRow[key - Qt::Key_2];
}
} // namespace

bool sendTerminalKey(TerminalSurface& surface, int key, Qt::KeyboardModifiers modifiers,
                     const QString& text) {
    int mods = vtermModifiers(modifiers);
    if (key == Qt::Key_Backtab) mods |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::ControlModifier) {
        // Has to come before vtermKey, which also knows Backspace and would claim it. Zero is a
        // valid result here (Ctrl+Space), hence the test against 0 and the one-character string
        // that carries the NUL.
        if (const int control = controlCharacter(key, modifiers); control >= 0) {
            const QChar character{char16_t(control)};
            // Alt is sent as a leading ESC, so Ctrl+Alt+Backslash becomes 0x1b 0x1c. This path
            // skips the surface's key encoding, so the prefix has to be added by hand.
            surface.sendInput((modifiers & Qt::AltModifier) ? u"\x1b"_qs + character : QString(character));
            return true;
        }
    }
    // Enter on the keypad is Enter, unless the program asked for the application keypad.
    if (key == Qt::Key_Enter && !surface.isApplicationKeypad()) key = Qt::Key_Return;
    if (const int special = vtermKey(key); special != VTERM_KEY_NONE) {
        surface.sendKey(special, mods);
        return true;
    }
    // Ctrl with a letter: the control character, whatever the layout printed.
    if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Key_C becomes 'c' with the Ctrl modifier. Shift is removed, so Ctrl+Shift+C sends the
        // same as Ctrl+C if it gets here.
        surface.sendChar(char32_t('a' + (key - Qt::Key_A)), mods & ~VTERM_MOD_SHIFT);
        return true;
    }
    if (text.isEmpty()) return false;
    // UTF-32 keeps a character outside the BMP in one piece, where UTF-16 would hand over two
    // surrogates.
    const auto characters = text.toUcs4();
    bool sent = false;
    for (const char32_t character : characters) {
        if (character < 0x20 || character == 0x7f) continue; // controls come from the key itself
        // Shift is already in the character.
        surface.sendChar(character, mods & ~VTERM_MOD_SHIFT);
        sent = true;
    }
    // Text made up of control characters alone counts as not handled.
    return sent;
}

QString terminalPasteText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
            // Skipping the LF of a CR LF pair yields one CR: "a\r\nb\n" becomes "a\rb\r".
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            result += u'\r';
        } else if (c == u'\t') {
            result += u'\t';
        } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
            result += u' ';
        } else {
            result += QChar(c);
        }
    }
    return result;
}

bool isSelectionCopyShortcut(int key, Qt::KeyboardModifiers modifiers) {
    const auto held =
        modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    // The mask ignores other modifier bits, such as the keypad's, so they cannot spoil the
    // comparison.
    return (key == Qt::Key_C || key == 99) && held == Qt::ControlModifier;
}
