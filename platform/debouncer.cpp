/*
 * Holds one action and one single-shot timer: with a 100 ms delay, runs at 0 and 60 ms fire only
 * the second action, at 160 ms.
 */
#include "debouncer.h"

Debouncer::Debouncer(std::chrono::milliseconds delay, QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(delay);
    connect(&_timer, &QTimer::timeout, this, &Debouncer::fire);
}

void Debouncer::run(std::function<void()> action) {
    _action = std::move(action);
    _timer.start();
}

void Debouncer::cancel() {
    _timer.stop();
    _action = nullptr;
}

void Debouncer::fire() {
    // Taken out first: the action may start the debouncer again.
    auto action = std::move(_action);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly.
    _action = nullptr;
    if (action) action();
}
