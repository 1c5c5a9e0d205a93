#include "session_bus_ahead.h"

#include <QDBusConnection>
#include <QThreadPool>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A transport the bus library does not know: it refuses the address without opening anything.
constexpr const char* kNoSessionBus = "disabled:";

bool sessionBusGivenUp = false;

bool isSet(const char* value) {
    return value && *value;
}

bool hasLauncherIn(std::string_view folder) {
    if (folder.empty()) folder = "."; // an empty PATH entry is the working directory
    const std::string launcher = std::string(folder) + "/dbus-launch";
    return ::access(launcher.c_str(), X_OK) == 0;
}
} // namespace

bool canFindSessionBus(const SessionBusPlaces& places) {
    if (isSet(places.address)) return true;
    if (isSet(places.runtimeFolder)) {
        const std::string socket = std::string(places.runtimeFolder) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    if (hasLauncherIn(places.launcherFolder)) return true;
    // The launcher is started as a shell would find it; with no PATH, in the C library's default.
    std::string_view path = places.searchPath ? places.searchPath : "/bin:/usr/bin";
    for (;;) {
        const auto end = path.find(':');
        if (hasLauncherIn(path.substr(0, end))) return true;
        if (end == std::string_view::npos) return false;
        path.remove_prefix(end + 1);
    }
}

void giveUpAbsentSessionBus() {
    const SessionBusPlaces places{std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                                  std::getenv("PATH")};
    if (canFindSessionBus(places)) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    sessionBusGivenUp = true;
}

void connectSessionBusAhead() {
    if (sessionBusGivenUp) return;
    // The pool is waited for when the application ends.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
}
