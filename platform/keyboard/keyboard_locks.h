#pragma once

// The lock keys' state as the window system keeps it at this moment. No Qt here.
struct LockKeys {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// Windows: the toggle state of the keys; Linux: the keyboard indicators of the X server through
// xkbcommon; all off where neither is reachable (offscreen, Wayland without a seat of ours).
LockKeys readLockKeys();
