#pragma once

// Steps that a simulated party takes by itself after a while, run in time order on a thread of
// their own (started with the first step). advance() runs every pending step now, so that tests
// wait no longer than the behaviour itself. Stopping joins the thread; later steps are dropped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace standin {

class Timeline {
public:
    using Clock = std::chrono::steady_clock;

    Timeline() = default;
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void after(Clock::duration delay, std::function<void()> step);
    void advance();
    void stop();
    // Drops the steps still to come; the timeline goes on taking new ones.
    void clear();
    std::size_t pending() const;

private:
    void run();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::multimap<Clock::time_point, std::function<void()>> _steps;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace standin
