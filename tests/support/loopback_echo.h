#pragma once

// Loopback TCP for the tunnel tests: blocking clients and an echo server on threads of its own, so
// that bytes flow while the test's own thread waits.
#include "unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

using standin::UniqueFd;

inline constexpr int kWaitMs = 20'000; // generous: the machine may be loaded; a pass never waits this long

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline UniqueFd listenOn(int port, int& bound) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // As servers do: a port whose last connections still wait out their close can be listened on again.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto address = loopbackAddress(port);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) // room for every client of a burst: none is dropped and reset
        return UniqueFd();
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
    return fd;
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    std::mt19937 random(seed);
    for (auto& byte : data)
        byte = char(random());
    return data;
}

inline std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}
inline std::size_t openDescriptors() { return entriesIn("/proc/self/fd"); }
inline std::size_t liveThreads() { return entriesIn("/proc/self/task"); }

// A port nobody listens on right now. It is taken below the range the system hands to outgoing
// connections, so that no connection of another process takes it before the test listens on it.
inline int freePort() {
    int ephemeralLow = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &ephemeralLow) != 1) ephemeralLow = 32768;
        std::fclose(range);
    }
    constexpr int kLowest = 10000;
    thread_local std::mt19937 random(std::random_device{}());
    int port = 0;
    for (int attempt = 0; attempt < 100 && ephemeralLow > kLowest + 1000; ++attempt) {
        const int candidate = std::uniform_int_distribution<int>(kLowest, ephemeralLow - 1)(random);
        if (listenOn(candidate, port)) return port;
    }
    listenOn(0, port);
    return port;
}

// -1 when nothing listens there.
inline UniqueFd connectTo(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = loopbackAddress(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// Waits for the next bytes (or the end) from `fd`: "" at the end or on an error.
inline std::string receive(int fd) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, kWaitMs) != 1) return "(timeout)";
    char buffer[64 * 1024];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, std::size_t(count)) : std::string();
}

// Sends `data`, ends its sending side, and returns everything that came back until the end.
inline std::string roundTrip(int fd, const std::string& data) {
    std::thread writer([fd, &data] {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t count = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += std::size_t(count);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string back;
    for (std::string part = receive(fd); !part.empty() && part != "(timeout)"; part = receive(fd))
        back += part;
    writer.join();
    return back;
}

// Echoes every connection on 127.0.0.1 until the client ends its side.
class EchoServer {
public:
    // Returns once its thread runs, so that a test counting the process's descriptors and threads
    // starts from a settled process (a starting thread may hold descriptors of its own for a moment).
    EchoServer() : _listener(listenOn(0, _port)) {
        std::promise<void> running;
        auto started = running.get_future();
        _thread = std::thread([this, running = std::move(running)]() mutable {
            running.set_value();
            while (!_stopping) {
                pollfd wait{_listener.get(), POLLIN, 0};
                if (::poll(&wait, 1, 50) != 1) continue;
                UniqueFd client(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!client) continue;
                _clients.emplace_back([this, fd = std::move(client)] { echoUntilEnd(fd.get()); });
            }
        });
        started.wait();
    }
    ~EchoServer() {
        _stopping = true;
        _thread.join();
        for (auto& client : _clients)
            client.join();
    }
    int port() const { return _port; }

private:
    void echoUntilEnd(int fd) {
        char buffer[64 * 1024];
        while (!_stopping) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) != 1) continue;
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            for (ssize_t sent = 0; sent < count;) {
                const ssize_t n = ::send(fd, buffer + sent, std::size_t(count - sent), MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += n;
            }
        }
    }

    int _port = 0;
    UniqueFd _listener;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    std::vector<std::thread> _clients;
};

} // namespace loopback
