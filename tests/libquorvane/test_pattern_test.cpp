#include "frame_store.h"
#include "simulated_peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace standin;

namespace {

constexpr int kWidth = 403; // no multiple of the moving bar's step, so that it runs off the edge
constexpr int kHeight = 197;

using Pixels = std::vector<std::uint8_t>;

bool inside(const std::vector<QvRect>& rects, int x, int y) {
    for (const auto& rect : rects)
        if (x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height) return true;
    return false;
}

std::int64_t area(const std::vector<QvRect>& rects) {
    std::int64_t sum = 0;
    for (const auto& rect : rects)
        sum += std::int64_t(rect.width) * rect.height;
    return sum;
}

} // namespace

// Painting only what changed over the frame before gives the picture a whole paint gives, and every
// pixel that differs from the frame before lies in the rectangles it returns.
TEST(TestPattern, PaintingWhatChangedGivesTheWholePicture) {
    std::vector<PatternFrame> frames;
    for (std::uint64_t number = 0; number < 40; ++number) {
        PatternFrame frame;
        frame.number = number;
        frame.pointerX = int(number * 7) - 20; // enters from outside the frame, crosses the typed text
        frame.pointerY = kHeight - 30;
        frame.pressed = number % 5 == 0;
        frame.typed = std::string(number % 9, 'a'); // grows, then starts again
        frame.locked = number >= 20 && number < 23;
        frames.push_back(frame);
    }
    Pixels changes(std::size_t(kWidth) * kHeight * 4);
    Pixels before;
    SimulatedPeer::paintFrame(changes.data(), kWidth, kHeight, 1, frames[0], nullptr);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        Pixels whole(changes.size());
        SimulatedPeer::paintFrame(whole.data(), kWidth, kHeight, 1, frames[i], nullptr);
        const Pixels previous = changes;
        const auto changed = SimulatedPeer::paintFrame(changes.data(), kWidth, kHeight, 1, frames[i], &frames[i - 1]);
        ASSERT_EQ(changes, whole);
        for (const auto& rect : changed) {
            EXPECT_GE(rect.x, 0);
            EXPECT_GE(rect.y, 0);
            EXPECT_LE(rect.x + rect.width, kWidth);
            EXPECT_LE(rect.y + rect.height, kHeight);
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
                if (std::equal(whole.begin() + std::ptrdiff_t(at), whole.begin() + std::ptrdiff_t(at) + 4,
                               previous.begin() + std::ptrdiff_t(at)))
                    continue;
                ASSERT_TRUE(inside(changed, x, y)) << x << "," << y;
            }
        const bool locked = frames[i].locked || frames[i - 1].locked;
        if (locked)
            EXPECT_EQ(area(changed), std::int64_t(kWidth) * kHeight);
        else
            EXPECT_LT(area(changed), std::int64_t(kWidth) * kHeight / 2);
    }
}

namespace {

// A sink that records how each frame reached it.
struct RecordingSink {
    static void write(void* context, const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {
        static_cast<RecordingSink*>(context)->calls.push_back(-1);
    }
    static void writeChanged(void* context, const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t,
                             const QvRect*, std::int32_t count) {
        static_cast<RecordingSink*>(context)->calls.push_back(count);
    }
    std::vector<int> calls; // -1: a whole frame, else the number of changed rectangles
    QvPixelBufferSink record{this, &RecordingSink::write, &RecordingSink::writeChanged};
};

} // namespace

// A sink is told what changed only when its last frame is what the buffer holds: not for its first
// frame, nor after the buffer served a loan, another sink or another size.
TEST(DisplayFrames, ASinkHearsOfChangesOnlyOverItsOwnLastFrame) {
    DisplayFrames frames(8, 4, std::make_shared<LoanCounters>());
    RecordingSink first;
    RecordingSink second;
    std::vector<bool> heldLast;
    const auto paint = [&heldLast](std::uint8_t*, int, int, bool holdsLast) {
        heldLast.push_back(holdsLast);
        return std::vector<QvRect>{{0, 0, 1, 1}, {2, 2, 1, 1}};
    };
    frames.setSink(&first.record);
    ASSERT_TRUE(frames.writeToSink(paint));
    ASSERT_TRUE(frames.writeToSink(paint));
    frames.setSink(&second.record);
    frames.writeToSink(paint);
    frames.setSink(&first.record);
    frames.writeToSink(paint);
    frames.writeToSink(paint);
    frames.setSink(nullptr);
    ASSERT_TRUE(frames.publish([](std::uint8_t*, int, int) {}));
    frames.giveBack();
    frames.setSink(&first.record);
    frames.writeToSink(paint);
    frames.setSize(4, 4);
    frames.writeToSink(paint);
    frames.writeToSink(paint);
    EXPECT_EQ(heldLast, (std::vector<bool>{false, true, false, false, true, false, false, true}));
    EXPECT_EQ(first.calls, (std::vector<int>{-1, 2, -1, 2, -1, -1, 2}));
    EXPECT_EQ(second.calls, (std::vector<int>{-1}));

    // A sink that does not take changes gets whole frames.
    QvPixelBufferSink plain{&second, &RecordingSink::write, nullptr};
    frames.setSink(&plain);
    frames.writeToSink(paint);
    frames.writeToSink(paint);
    EXPECT_EQ(second.calls, (std::vector<int>{-1, -1, -1}));
}
