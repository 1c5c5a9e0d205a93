// The lock keys' toggle state, read from the thread's keyboard state.
#include "keyboard/keyboard_locks.h"

#include <windows.h>

LockKeys readLockKeys() {
    LockKeys keys;
    keys.capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
    keys.numLock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    keys.scrollLock = (GetKeyState(VK_SCROLL) & 1) != 0;
    return keys;
}
