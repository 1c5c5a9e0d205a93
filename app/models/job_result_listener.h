#pragma once

#include "completer.h"
#include "models/file_transfer_constants.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>

// Hands the next result to one waiter at a time, or fails it with "Time out" when none comes in
// time. The delete flow waits on it after each removal request.
template <typename T> class JobResultListener {
public:
    explicit JobResultListener(std::chrono::milliseconds timeout = kJobResultTimeout) {
        _timer.setSingleShot(true);
        _timer.setInterval(timeout);
        QObject::connect(&_timer, &QTimer::timeout, &_timer,
                         [this] { settle(std::runtime_error("Time out")); });
    }
    ~JobResultListener() { settle(std::runtime_error("Job result listener closed")); }
    JobResultListener(const JobResultListener&) = delete;
    JobResultListener& operator=(const JobResultListener&) = delete;

    bool isListening() const { return _pending.has_value(); }

    // The next result (that `accept` takes, when given); fails at once while another wait is pending.
    QCoro::Task<T> start(std::function<bool(const T&)> accept = {}) {
        if (_pending) return alreadyListening();
        _accept = std::move(accept);
        _pending.emplace();
        _timer.start();
        return _pending->future();
    }

    void complete(T value) {
        if (!_pending || (_accept && !_accept(value))) return;
        _timer.stop();
        std::exchange(_pending, std::nullopt)->complete(std::move(value));
    }

private:
    static QCoro::Task<T> alreadyListening() {
        throw std::runtime_error("Already start listen");
        co_return T{};
    }

    void settle(const std::runtime_error& error) {
        _timer.stop();
        if (_pending) std::exchange(_pending, std::nullopt)->fail(error);
    }

    QTimer _timer;
    std::optional<Completer<T>> _pending;
    std::function<bool(const T&)> _accept;
};
