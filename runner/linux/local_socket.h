#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// An owned AF_UNIX stream socket: a listener bound to a path, or one end of a connection. Every
// descriptor is close-on-exec and nonblocking, and is closed exactly once. Plain POSIX: the start-up
// talks to a running window before any toolkit network layer would be loaded.
class LocalSocket {
public:
    LocalSocket() = default;
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    ~LocalSocket() { close(); }

    // Connects to the listener at `path`; waits at most `timeout` while its queue is full.
    static LocalSocket connectTo(const std::string& path, std::chrono::milliseconds timeout,
                                 std::error_code& error);
    // Binds a listener to `path`; EADDRINUSE when a file is already there.
    static LocalSocket listenAt(const std::string& path, int backlog, std::error_code& error);

    explicit operator bool() const { return _fd >= 0; }
    int descriptor() const { return _fd; }

    // The next waiting connection; none when none waits (no error) or when accept() failed.
    LocalSocket accept(std::error_code& error) const;
    // The user of the process at the other end (for a connection, the listener's as it listened).
    std::optional<uid_t> peerUser() const;

    // Sends all of `bytes`, waiting at most `timeout` for room.
    bool writeAll(std::string_view bytes, std::chrono::milliseconds timeout);

    enum class ReadStatus { Read, Empty, End, Failed };
    // Appends at most `maxBytes` (> 0) of what has arrived; Empty when nothing waits, End when the other
    // end closed.
    ReadStatus readSome(std::string& buffer, std::size_t maxBytes);

    void close();

private:
    explicit LocalSocket(int fd) : _fd(fd) {}
    // A new socket for `path`, its address filled in; none (and `error`) for a path no socket can take.
    static LocalSocket open(const std::string& path, sockaddr_un& address, std::error_code& error);

    int _fd = -1;
};
