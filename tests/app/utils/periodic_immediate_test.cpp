/*
 * Exercises a helper that runs a callback on the next event loop turn and again each period, using
 * a timer that is a child of the owner.
 */
#include "utils/periodic_immediate.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

TEST(PeriodicImmediate, RunsAtOnceThenEveryPeriod) {
    QObject owner;
    int runs = 0;
    auto timer = periodic_immediate(20ms, &owner, [&runs] { ++runs; });
    EXPECT_EQ(runs, 0); // not inline: on the next turn of the event loop
    EXPECT_EQ(timer->parent(), &owner);
    // The first run is the immediate one, so reaching three needs at least two timer ticks.
    EXPECT_TRUE(QTest::qWaitFor([&runs] { return runs >= 3; }, 10000));
}

TEST(PeriodicImmediate, StoppingTheTimerKeepsTheFirstRun) {
    QObject owner;
    int runs = 0;
    auto timer = periodic_immediate(1h, &owner, [&runs] { ++runs; });
    // With a one-hour period, the single run can only be the queued first one.
    delete timer;
    EXPECT_TRUE(QTest::qWaitFor([&runs] { return runs == 1; }, 10000));
}

TEST(PeriodicImmediate, NothingRunsAfterTheOwnerIsGone) {
    auto runs = std::make_shared<int>(0);
    auto owner = std::make_unique<QObject>();
    periodic_immediate(1ms, owner.get(), [runs] { ++*runs; });
    // The owner goes before the event loop turns, so even the queued first run must be dropped.
    owner.reset();
    QTest::qWait(50);
    EXPECT_EQ(*runs, 0);
}
