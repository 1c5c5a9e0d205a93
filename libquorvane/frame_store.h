#pragma once

// The frames of one display of a simulated session. The producer paints into a back buffer and
// lends the front one to the application: a new frame is published only after the previous loan
// came back, so a lent frame never changes and at most one loan per display is out.
// A registered pixel-buffer sink takes the frames instead of loans. Buffers are allocated on the
// first frame, and a new size (a changed resolution) takes effect with the next frame painted.

#include "quorvane_wire.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace standin {

// Loans of one session, kept after it closed so that tests can read them.
struct LoanCounters {
    std::atomic<std::int64_t> given{0};
    std::atomic<std::int64_t> returned{0};
    std::atomic<std::int64_t> returnedTwice{0}; // gives-back with no loan out
};

class DisplayFrames {
public:
    using Paint = std::function<void(std::uint8_t* rgba, int width, int height)>;
    // Paints a frame into the sink's buffer and returns the rectangles that changed. `holdsLast`:
    // the buffer holds the frame last written to this sink, so painting what changed is enough.
    using SinkPaint = std::function<std::vector<QvRect>(std::uint8_t* rgba, int width, int height, bool holdsLast)>;

    DisplayFrames(int width, int height, std::shared_ptr<LoanCounters> counters);

    // Any thread; the producer paints its next frame at this size.
    void setSize(int width, int height);

    // Producer thread. Paints the next frame and lends it; false while the previous loan is out.
    bool publish(const Paint& paint);
    // Application thread: the lent frame and its size; null and 0 when no loan is out.
    const std::uint8_t* lentFrame() const;
    std::size_t lentSize() const;
    // Ends the loan (counted; a give-back without a loan counts as returned twice).
    void giveBack();
    // The listener went away: an outstanding loan ends without being given back.
    void forgetLoan();
    // Producer thread: the announcement of the frame just published reached nobody, so the loan
    // is taken back as if it was never made (nobody could ever give it back).
    void recall();
    bool isLent() const;

    // Registers a sink (null withdraws it). Returns only after a write in progress finished, so a
    // withdrawn sink is never touched again. True when the sink changed.
    bool setSink(const QvPixelBufferSink* sink);
    // Producer thread. Paints the next frame into the registered sink, telling it what changed when
    // it takes that; false when there is none.
    bool writeToSink(const SinkPaint& paint);

private:
    // Producer thread: the back buffer at the size asked for; returns that size.
    std::pair<int, int> prepareBack();

    const std::shared_ptr<LoanCounters> _counters;

    mutable std::mutex _mutex; // the loan, which buffer is in front and the size
    int _width;
    int _height;
    std::vector<std::uint8_t> _front;
    std::vector<std::uint8_t> _back; // the producer's alone
    bool _lent = false;

    std::mutex _sinkMutex; // held while a sink is written, so withdrawing waits for the write
    const QvPixelBufferSink* _sink = nullptr;
    // The sink whose last frame the back buffer holds, at its size (none after a loan used it).
    const QvPixelBufferSink* _backWrittenTo = nullptr;
    std::pair<int, int> _backSize;
};

} // namespace standin
