#pragma once

#include <QTest>

#include <functional>

// How long a test waits for something that happens on its own (a core reply, a timer, a window):
// generous, because the machine may be loaded; a passing test never waits this long.
inline constexpr int kTestWaitMs = 20000;
// How long a test waits for heavy work (thousands of widgets, a flood of messages) before calling it
// hung: a bound for a hang, not a speed (benchmarks time it). Under the sanitizers, beside every
// other test binary, such work can take minutes.
inline constexpr int kTestHangMs = 300000;

// Runs the event loop until `predicate` holds; false when it still fails after kTestWaitMs.
inline bool eventually(const std::function<bool()>& predicate) {
    return QTest::qWaitFor(predicate, kTestWaitMs);
}
