/*
 * Moving a descriptor leaves -1 behind, and reset() closes only values from 0 up, so a descriptor
 * not given up by release() is closed by its last holder. Wakeup keeps an eventfd in such a
 * holder: one thread polls fd(), another calls signal() to make it readable, and the poller calls
 * drain() before it polls again.
 */
#pragma once

// Owned file descriptors for the stand-in's I/O threads: a descriptor closed exactly once, and a
// wake-up descriptor that lets another thread interrupt a poll().

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace standin {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other._fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    int release() { return std::exchange(_fd, -1); }
    void reset(int fd = -1) {
        if (_fd >= 0) ::close(_fd);
        _fd = fd;
    }

private:
    int _fd = -1;
};

class Wakeup {
public:
    Wakeup() : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (!_fd) throw std::runtime_error("cannot create a wake-up descriptor");
    }
    int fd() const { return _fd.get(); }
    void signal() {
        const std::uint64_t one = 1;
        while (::write(_fd.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void drain() {
        // One read takes the whole counter: after three signals it gives 3 and leaves 0, so the
        // next poll() waits.
        std::uint64_t count = 0;
        while (::read(_fd.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd _fd;
};

} // namespace standin
