/*
 * Opens, connects and listens on Unix stream sockets, and moves bytes through them without
 * blocking inside a system call. Connecting and listening both start from `open`, which checks the
 * path and makes the descriptor. Connecting and writing can wait: they fix a deadline on entry and
 * sleep in `waitFor` until the kernel is ready. Accepting and reading return as soon as nothing is
 * there, so a caller runs them when its event loop reports the descriptor readable.
 */
#include "local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {
// Call it straight after the failing call: a later one, even the close in a destructor, may
// overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool toAddress(const std::string& path, sockaddr_un& address) {
    address.sun_family = AF_UNIX;
    // The `>=` keeps a byte for the terminator, which comes from the callers' zeroed `address`,
    // not from the copy: with Linux's 108-byte `sun_path`, 107 bytes fit. An embedded NUL would
    // cut the name short.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Waits until `events` are possible on `fd` or `deadline` passes; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so that 0.3 ms left still waits 1 ms instead of counting as passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return false;
        pollfd entry{fd, events, 0};
        // The cap keeps the count within an int; a longer wait goes round again, 150 s as 60, 60
        // and 30.
        const int ready = ::poll(&entry, 1, int(std::min<std::chrono::milliseconds>(left, 60s).count()));
        if (ready > 0) return (entry.revents & events) != 0;
        if (ready < 0 && errno != EINTR) return false;
    }
}
} // namespace

LocalSocket::LocalSocket(LocalSocket&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep -1.
    if (this != &other) {
        close();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

void LocalSocket::close() {
    // Not retried on EINTR: Linux frees the descriptor either way, and it may already be reused.
    if (_fd >= 0) ::close(std::exchange(_fd, -1));
}

LocalSocket LocalSocket::open(const std::string& path, sockaddr_un& address, std::error_code& error) {
    error.clear();
    if (!toAddress(path, address)) {
        error = std::make_error_code(std::errc::filename_too_long);
        return {};
    }
    LocalSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) error = lastError();
    return socket;
}

LocalSocket LocalSocket::connectTo(const std::string& path, std::chrono::milliseconds timeout,
                                   std::error_code& error) {
    sockaddr_un address{};
    LocalSocket socket = open(path, address, error);
    if (!socket) return {};
    const auto deadline = Clock::now() + timeout;
    const auto* target = reinterpret_cast<const sockaddr*>(&address);
    while (::connect(socket._fd, target, sizeof address) != 0) {
        if (errno == EISCONN) break;
        if (errno == EAGAIN) {
            // The listener's queue is full: a busy listener, not a missing one; try again shortly.
            if (Clock::now() >= deadline) {
                error = std::make_error_code(std::errc::timed_out);
                return {};
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(10ms, deadline - Clock::now()));
            continue;
        }
        // An interrupted connect goes on in the background, so EINTR is waited for like
        // EINPROGRESS.
        if (errno != EINTR && errno != EINPROGRESS && errno != EALREADY) {
            error = lastError();
            return {};
        }
        // Under way: wait for it, then ask how it ended.
        if (!waitFor(socket._fd, POLLOUT, deadline)) {
            error = std::make_error_code(std::errc::timed_out);
            return {};
        }
        int result = 0;
        socklen_t length = sizeof result;
        // Writable only means the attempt is over; SO_ERROR tells whether it succeeded.
        if (::getsockopt(socket._fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
            error = {result ? result : errno, std::generic_category()};
            return {};
        }
        break;
    }
    return socket;
}

LocalSocket LocalSocket::listenAt(const std::string& path, int backlog, std::error_code& error) {
    sockaddr_un address{};
    LocalSocket socket = open(path, address, error);
    if (!socket) return {};
    // The file bind() makes outlives the descriptor; `SingleInstance` unlinks it.
    if (::bind(socket._fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket._fd, backlog) != 0) {
        error = lastError();
        return {};
    }
    return socket;
}

LocalSocket LocalSocket::accept(std::error_code& error) const {
    error.clear();
    for (;;) {
        // On Linux an accepted socket doesn't inherit the listener's nonblocking flag, so both
        // flags are given again.
        const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return LocalSocket(fd);
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) error = lastError();
        return {};
    }
}

std::optional<uid_t> LocalSocket::peerUser() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // On failure the result is empty, which equals no user id, so `isSameUser` refuses the
    // connection.
    if (::getsockopt(_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool LocalSocket::writeAll(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a closed peer gives EPIPE and a false result; SIGPIPE would by default
        // end the process.
        const auto sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only part: of 100 bytes 60 go, and the next round sends 40.
            // After a false result, some may already have been sent.
            bytes.remove_prefix(std::size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(_fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

LocalSocket::ReadStatus LocalSocket::readSome(std::string& buffer, std::size_t maxBytes) {
    const auto size = buffer.size();
    buffer.resize(size + maxBytes);
    for (;;) {
        const auto received = ::recv(_fd, buffer.data() + size, maxBytes, 0);
        if (received < 0 && errno == EINTR) continue;
        // Cuts the buffer back to what came: 100 bytes held and 20 received leave 120. The -1 of a
        // failure counts as 0, so earlier content stays whole.
        buffer.resize(size + std::size_t(std::max<ssize_t>(received, 0)));
        if (received > 0) return ReadStatus::Read;
        if (received == 0) return ReadStatus::End;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadStatus::Empty : ReadStatus::Failed;
    }
}
