/*
 * Pairs a zero-delay single shot with a repeating timer.
 */
#include "periodic_immediate.h"

QTimer* periodic_immediate(std::chrono::milliseconds period, QObject* owner, std::function<void()> callback) {
    Q_ASSERT(owner);
    // This takes a copy, because the connection below moves the callback away.
    QTimer::singleShot(0, owner, callback);
    auto timer = new QTimer(owner);
    timer->setInterval(period);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(callback));
    timer->start();
    return timer;
}
