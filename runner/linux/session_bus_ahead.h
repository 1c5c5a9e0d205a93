#pragma once

#include <string_view>

// Qt's accessibility bridge connects to the session bus as the event loop starts, and the UI thread
// waits for it; without a bus address the bus library first tries to start a bus, a process of its
// own. Connecting ahead on a pool thread while the program sets up leaves the bridge a connection
// made (or known missing): the first window does not wait, and assistive tools find the program as
// before.
void connectSessionBusAhead();

// Where the bus library looks for a session bus: the address the environment names, the bus socket
// in the user's runtime folder, then a bus started by the launcher (in its own folder or on PATH).
struct SessionBusPlaces {
    const char* address = nullptr;       // DBUS_SESSION_BUS_ADDRESS
    const char* runtimeFolder = nullptr; // XDG_RUNTIME_DIR
    const char* searchPath = nullptr;    // PATH
    std::string_view launcherFolder = "/usr/bin";
};
bool canFindSessionBus(const SessionBusPlaces& places);

// With none of those places there, the library's start of a bus can only fail, yet it forks first:
// the fork copies the address space while every other thread of the start-up waits on it. Then the
// environment names a bus address that fails at once instead, and nothing connects ahead.
// Changes the environment: before any thread starts.
void giveUpAbsentSessionBus();
