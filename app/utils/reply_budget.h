#pragma once

#include <QString>

#include <chrono>
#include <optional>

// What one reply of the account server may cost once its headers are in: its size (a declared
// length is refused before the body is read) and its speed, measured window by window. The first
// limit broken is kept as the request's error text; the caller then ends the request.
// A limit in seconds as the errors show it: "0.5 s", "30 s".
QString secondsText(std::chrono::milliseconds time);

class ReplyBudget {
public:
    struct Limits {
        qint64 maxBytes = 0;
        qint64 lowSpeedBytesPerSecond = 0;
        std::chrono::milliseconds lowSpeedTime{0};
    };
    explicit ReplyBudget(Limits limits) : _limits(limits) {}

    // The reply's declared length, when it has one; false when it is over the limit.
    bool declare(std::optional<qint64> contentLength);
    // `bytes` more of the body; false when the body is now over the limit.
    bool take(qint64 bytes);
    // A speed window of `elapsed` ended; false when it brought too little.
    bool endWindow(std::chrono::milliseconds elapsed);

    bool isBroken() const { return !_failure.isEmpty(); }
    const QString& failure() const { return _failure; }
    qint64 received() const { return _received; }

private:
    bool breaks(const QString& text);

    Limits _limits;
    qint64 _received = 0;
    qint64 _windowBytes = 0;
    QString _failure;
};
