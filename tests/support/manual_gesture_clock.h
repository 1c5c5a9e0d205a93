#pragma once

// A gesture clock that moves only when a test advances it: timers due on the way fire in order.
#include "common/widgets/gestures.h"

#include <map>

class ManualGestureClock : public GestureClock {
public:
    int start(int ms, std::function<void()> callback) override {
        const int id = ++_next;
        _timers[id] = {_now + ms, std::move(callback)};
        return id;
    }
    void cancel(int id) override { _timers.erase(id); }
    qint64 nowMs() const override { return _now; }
    void advance(int ms) {
        const long long target = _now + ms;
        for (;;) {
            auto due = _timers.end();
            for (auto it = _timers.begin(); it != _timers.end(); ++it)
                if (it->second.first <= target && (due == _timers.end() || it->second.first < due->second.first))
                    due = it;
            if (due == _timers.end()) break;
            _now = due->second.first;
            auto callback = std::move(due->second.second);
            _timers.erase(due);
            callback();
        }
        _now = target;
    }

private:
    long long _now = 1'000'000; // far from 0, the time of no long press
    int _next = 0;
    std::map<int, std::pair<long long, std::function<void()>>> _timers;
};
