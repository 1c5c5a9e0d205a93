// Links the Win32 keyboard helpers: prints the lock keys and the usage of a scan code.
#include "keyboard/hid_usage.h"
#include "keyboard/keyboard_locks.h"

#include <cstdio>

int main() {
    const LockKeys keys = readLockKeys();
    std::printf("caps %d num %d scroll %d, A = 0x%x\n", keys.capsLock, keys.numLock, keys.scrollLock,
                hid::fromWindowsScanCode(0x1e));
    return 0;
}
