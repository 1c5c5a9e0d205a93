/*
 * Counts body bytes twice, as a running total for the size limit and per window for the speed
 * limit. Once either limit breaks, each later check returns false at once.
 */
#include "utils/reply_budget.h"

#include <algorithm>
#include <utility>

QString secondsText(std::chrono::milliseconds time) {
    return QString::number(double(time.count()) / 1000.0, 'g', 3) + u" s"_qs;
}

bool ReplyBudget::breaks(const QString& text) {
    // A later failure does not replace the first text.
    if (_failure.isEmpty()) _failure = text;
    return false;
}

bool ReplyBudget::declare(std::optional<qint64> contentLength) {
    if (isBroken()) return false;
    if (contentLength && (*contentLength < 0 || *contentLength > _limits.maxBytes))
        return breaks(u"The reply is larger than %1 bytes"_qs.arg(_limits.maxBytes));
    return true;
}

bool ReplyBudget::take(qint64 bytes) {
    if (isBroken()) return false;
    // Comparing with the remaining room avoids the overflow that adding first could cause.
    if (bytes < 0 || bytes > _limits.maxBytes - _received)
        return breaks(u"The reply is larger than %1 bytes"_qs.arg(_limits.maxBytes));
    _received += bytes;
    _windowBytes += bytes;
    return true;
}

bool ReplyBudget::endWindow(std::chrono::milliseconds elapsed) {
    if (isBroken()) return false;
    // At 1000 bytes a second, a 500 ms window must bring 500 bytes.
    const qint64 wanted = _limits.lowSpeedBytesPerSecond * std::max<qint64>(elapsed.count(), 0) / 1000;
    const qint64 got = std::exchange(_windowBytes, 0);
    if (got < wanted)
        return breaks(u"The reply came slower than %1 bytes a second for %2"_qs.arg(_limits.lowSpeedBytesPerSecond)
                          .arg(secondsText(_limits.lowSpeedTime)));
    return true;
}
