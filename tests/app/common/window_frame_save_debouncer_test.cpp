/*
 * Checks that a burst of recorded frames ends in one write of the newest frame, and that a frame
 * equal to the last one written is skipped. The tests hand record a frame, a flush flag and a
 * callback that collects what gets written, then look at the collected list after the delay, a
 * flush, a cancel or the destructor. A delay of an hour keeps the timer out of a test; the short
 * delays are waited out.
 */
#include "common/window_frame_save_debouncer.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

LastWindowPosition frameAt(double x) {
    return LastWindowPosition{800.0, 600.0, x, 40.0, false, false};
}

struct Saves {
    QList<LastWindowPosition> frames;
    WindowFrameSaveDebouncer::Save saver() {
        // The callback holds a pointer to this Saves, so it may run only while the object lives.
        return [this](const LastWindowPosition& frame) { frames.append(frame); };
    }
};

} // namespace

TEST(WindowFrameSaveDebouncer, SmallStepsWriteOnceTheLastFrame) {
    WindowFrameSaveDebouncer debouncer(nullptr, 50ms);
    Saves saves;
    for (int x = 0; x < 5; ++x)
        debouncer.record(frameAt(x), false, saves.saver());
    EXPECT_TRUE(debouncer.isPending());
    EXPECT_TRUE(saves.frames.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&saves] { return !saves.frames.isEmpty(); }, 10000));
    // Twice the delay, so that a second write would show up.
    QTest::qWait(100);
    ASSERT_EQ(saves.frames.size(), 1);
    EXPECT_TRUE(saves.frames.first().equals(frameAt(4)));
    EXPECT_FALSE(debouncer.isPending());
}

TEST(WindowFrameSaveDebouncer, FlushWritesAtOnceAndReplacesThePendingWrite) {
    WindowFrameSaveDebouncer debouncer(nullptr, 1h);
    Saves saves;
    debouncer.record(frameAt(1), false, saves.saver());
    // With a delay of an hour only the flush can have written; frame 1 is never stored.
    debouncer.record(frameAt(2), true, saves.saver());
    ASSERT_EQ(saves.frames.size(), 1);
    EXPECT_TRUE(saves.frames.first().equals(frameAt(2)));
    EXPECT_FALSE(debouncer.isPending());

    // A flush of an unchanged frame with nothing pending writes nothing.
    debouncer.record(frameAt(2), true, saves.saver());
    EXPECT_EQ(saves.frames.size(), 1);
}

TEST(WindowFrameSaveDebouncer, SameFrameTwiceWritesNothingTheSecondTime) {
    WindowFrameSaveDebouncer debouncer(nullptr, 20ms);
    Saves saves;
    debouncer.record(frameAt(7), false, saves.saver());
    ASSERT_TRUE(QTest::qWaitFor([&saves] { return saves.frames.size() == 1; }, 10000));
    debouncer.record(frameAt(7), false, saves.saver());
    EXPECT_FALSE(debouncer.isPending());
    QTest::qWait(60);
    EXPECT_EQ(saves.frames.size(), 1);
    ASSERT_TRUE(debouncer.lastWindowPosition());
    EXPECT_TRUE(debouncer.lastWindowPosition()->equals(frameAt(7)));
}

TEST(WindowFrameSaveDebouncer, CancelDropsThePendingWrite) {
    WindowFrameSaveDebouncer debouncer(nullptr, 20ms);
    Saves saves;
    debouncer.record(frameAt(3), false, saves.saver());
    debouncer.cancel();
    QTest::qWait(80);
    EXPECT_TRUE(saves.frames.isEmpty());
}

TEST(WindowFrameSaveDebouncer, AWriteStillWaitingIsMadeWhenTheDebouncerGoes) {
    // Declared outside the block because the debouncer's destructor still calls the saver.
    Saves saves;
    {
        WindowFrameSaveDebouncer debouncer(nullptr, 1h);
        debouncer.record(frameAt(1), false, saves.saver());
        debouncer.record(frameAt(2), false, saves.saver());
        EXPECT_TRUE(saves.frames.isEmpty());
    }
    ASSERT_EQ(saves.frames.size(), 1);
    EXPECT_TRUE(saves.frames.first().equals(frameAt(2)));

    // Nothing waiting, nothing written.
    {
        WindowFrameSaveDebouncer debouncer(nullptr, 1h);
        debouncer.record(frameAt(3), true, saves.saver());
    }
    // One write from the first block plus the flush of frame 3; the second destructor adds none.
    EXPECT_EQ(saves.frames.size(), 2);
}
