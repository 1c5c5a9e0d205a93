#pragma once

// A key event of the window system in the form the session input works with: its physical key as a
// HID usage, its logical modifier identity (left and right told apart) and its character.
#include "keyboard/keyboard_locks.h"
#include "platform_export.h"

#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

enum class KeyEventKind { down, repeat, up };

// The logical keys whose presses the input model tracks; every other key is `other`.
enum class LogicalKey {
    other,
    altLeft,
    altRight,
    controlLeft,
    controlRight,
    shiftLeft,
    shiftRight,
    metaLeft,
    metaRight,
    superKey,
};

struct KeyInput {
    KeyEventKind kind = KeyEventKind::down;
    std::uint32_t physicalKey = 0; // HID usage with its page; 0 when unknown
    LogicalKey logicalKey = LogicalKey::other;
    QString character;             // empty when the key yields no printable text
    std::uint64_t timestamp = 0;
};

// The key event's input, or none for the release half of an auto-repeat (the press half is the
// repeat). The physical key comes from the native scan code, or from the Qt key when the window
// system gave none (synthetic events).
KESTRUNE_PLATFORM_EXPORT std::optional<KeyInput> keyInputFromEvent(const QKeyEvent& event);

// The HID usage of a Qt key on a US layout (left-hand modifiers), 0 when it has none.
KESTRUNE_PLATFORM_EXPORT std::uint32_t hidUsageFromQtKey(int key);

// The lock keys at this moment (see readLockKeys).
KESTRUNE_PLATFORM_EXPORT LockKeys currentLockKeys();
