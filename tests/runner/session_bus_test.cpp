// Whether the session bus could be found where the bus library looks for one.
#include "linux/session_bus_ahead.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SessionBusPlacesTest : public ::testing::Test {
protected:
    // Only one level is made, and the result of mkdir() is not checked, so `name` must be a plain
    // folder name.
    std::string folder(const std::string& name) {
        const std::string path = _root.path().toStdString() + "/" + name;
        ::mkdir(path.c_str(), 0700);
        return path;
    }
    // The mode is set after writing, so the umask has no part in it: 0755 makes a launcher that
    // can be started, 0644 one that can't.
    void plantLauncher(const std::string& folder, mode_t mode) {
        const std::string path = folder + "/dbus-launch";
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
    }
    // Binding alone creates the socket file; nothing listens on it. The test holds one descriptor,
    // so call this once per test.
    void plantSocket(const std::string& path) {
        _socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        if (_socket >= 0) ::close(_socket);
    }

private:
    QTemporaryDir _root;
    int _socket = -1;
};

TEST_F(SessionBusPlacesTest, FoundByAddressRuntimeSocketOrLauncher) {
    const auto runtime = folder("runtime");
    const auto empty = folder("empty");
    const auto own = folder("own");
    const auto listed = folder("listed");
    plantSocket(runtime + "/bus");
    plantLauncher(own, 0755);
    plantLauncher(listed, 0755);
    const std::string searchPath = empty + ":" + listed;

    // Each of these calls leaves just one place that can succeed, so none hides the failure of
    // another. The address counts without a socket planted at its path.
    EXPECT_TRUE(canFindSessionBus({"unix:path=/run/user/1000/bus", nullptr, empty.c_str(), empty}));
    EXPECT_TRUE(canFindSessionBus({nullptr, runtime.c_str(), empty.c_str(), empty}));
    EXPECT_TRUE(canFindSessionBus({nullptr, nullptr, empty.c_str(), own}));
    EXPECT_TRUE(canFindSessionBus({nullptr, nullptr, searchPath.c_str(), empty}));
}

TEST_F(SessionBusPlacesTest, NotFoundWhenNoPlaceHoldsABus) {
    const auto runtime = folder("runtime");
    const auto empty = folder("empty");
    const auto unusable = folder("unusable");
    // A plain file with the right name must not pass for the bus socket.
    std::ofstream(runtime + "/bus") << "not a socket";
    plantLauncher(unusable, 0644); // cannot be started
    // The closing colon adds an empty entry to the list, which must not count as a find either.
    const std::string searchPath = empty + ":" + unusable + ":";

    EXPECT_FALSE(canFindSessionBus({"", runtime.c_str(), searchPath.c_str(), empty}));
    EXPECT_FALSE(canFindSessionBus({nullptr, "", empty.c_str(), unusable}));
}

} // namespace
