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
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1);
    return VTERM_KEY_NONE;
}
} // namespace

bool sendTerminalKey(TerminalSurface& surface, int key, Qt::KeyboardModifiers modifiers,
                     const QString& text) {
    int mods = vtermModifiers(modifiers);
    if (key == Qt::Key_Backtab) mods |= VTERM_MOD_SHIFT;
    if (const int special = vtermKey(key); special != VTERM_KEY_NONE) {
        surface.sendKey(special, mods);
        return true;
    }
    // Ctrl with a letter or one of @[\]^_ and space: the control character, whatever the layout printed.
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            surface.sendChar(char32_t('a' + (key - Qt::Key_A)), mods & ~VTERM_MOD_SHIFT);
            return true;
        }
        if (key == Qt::Key_Space || key == Qt::Key_At || key == Qt::Key_BracketLeft ||
            key == Qt::Key_Backslash || key == Qt::Key_BracketRight || key == Qt::Key_AsciiCircum ||
            key == Qt::Key_Underscore) {
            surface.sendChar(key == Qt::Key_Space ? U' ' : char32_t(key), mods & ~VTERM_MOD_SHIFT);
            return true;
        }
    }
    if (text.isEmpty()) return false;
    const auto characters = text.toUcs4();
    bool sent = false;
    for (const char32_t character : characters) {
        if (character < 0x20 || character == 0x7f) continue; // controls come from the key itself
        // Shift is already in the character.
        surface.sendChar(character, mods & ~VTERM_MOD_SHIFT);
        sent = true;
    }
    return sent;
}

QString terminalPasteText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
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
    return (key == Qt::Key_C || key == 99) && held == Qt::ControlModifier;
}
