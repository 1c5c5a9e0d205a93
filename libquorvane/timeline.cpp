/*
 * Runs delayed steps on one worker thread, started by the first after(). Steps wait in a multimap
 * keyed by due time; run() sleeps until the earliest is due, moves the due ones out and calls them
 * without the mutex, so a step may itself call after(), clear() or stop(). Steps already moved out
 * still run after a clear() or stop().
 */
#include "timeline.h"

#include <vector>

namespace standin {

Timeline::~Timeline() {
    stop();
}

void Timeline::after(Clock::duration delay, std::function<void()> step) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _steps.emplace(Clock::now() + delay, std::move(step));
        if (!_thread.joinable()) _thread = std::thread([this] { run(); });
    }
    _wake.notify_all();
}

void Timeline::advance() {
    {
        std::lock_guard lock(_mutex);
        std::multimap<Clock::time_point, std::function<void()>> now;
        // Equal keys keep their insertion order in a multimap, so steps moved to the clock's epoch
        // still run in their old time order.
        for (auto& [when, step] : _steps)
            now.emplace(Clock::time_point{}, std::move(step));
        _steps = std::move(now);
    }
    _wake.notify_all();
}

void Timeline::stop() {
    std::thread thread;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _steps.clear();
        thread = std::move(_thread);
    }
    _wake.notify_all();
    // A step may call stop() on the worker itself; a thread cannot join itself, so it is detached
    // then.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

void Timeline::clear() {
    std::lock_guard lock(_mutex);
    _steps.clear();
}

std::size_t Timeline::pending() const {
    std::lock_guard lock(_mutex);
    return _steps.size();
}

void Timeline::run() {
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        if (_steps.empty()) {
            _wake.wait(lock, [this] { return _stopping || !_steps.empty(); });
            continue;
        }
        const auto when = _steps.begin()->first;
        if (_wake.wait_until(lock, when, [this, when] {
                return _stopping || (!_steps.empty() && _steps.begin()->first < when);
            }))
            continue; // stopping, or an earlier step arrived
        std::vector<std::function<void()>> due;
        const auto now = Clock::now();
        while (!_steps.empty() && _steps.begin()->first <= now) {
            due.push_back(std::move(_steps.begin()->second));
            _steps.erase(_steps.begin());
        }
        lock.unlock();
        for (auto& step : due)
            step();
        lock.lock();
    }
}

} // namespace standin
