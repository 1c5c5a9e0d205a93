/*
 * Paints a display's frames into a back buffer and hands them on along one of two roads: swapped
 * to the front and lent out, or written to a sink straight from the back buffer. The loan flag
 * gates the first road: publish paints again only after giveBack, forgetLoan or recall has cleared
 * it. writeToSink takes _sinkMutex before _mutex, so code holding _mutex must not take _sinkMutex,
 * or the two could deadlock.
 */
#include "frame_store.h"

namespace standin {

DisplayFrames::DisplayFrames(int width, int height, std::shared_ptr<LoanCounters> counters)
    : _counters(std::move(counters)), _width(width), _height(height) {}

void DisplayFrames::setSize(int width, int height) {
    std::lock_guard lock(_mutex);
    _width = width;
    _height = height;
}

std::pair<int, int> DisplayFrames::prepareBack() {
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(_mutex);
        width = _width;
        height = _height;
    }
    _back.resize(std::size_t(width) * std::size_t(height) * 4); // only the producer touches the back buffer
    return {width, height};
}

bool DisplayFrames::publish(const Paint& paint) {
    if (isLent()) return false;
    const auto [width, height] = prepareBack();
    paint(_back.data(), width, height); // outside the lock
    {
        std::lock_guard sink(_sinkMutex);
        _backWrittenTo = nullptr; // the swap hands the back buffer an older frame
    }
    std::lock_guard lock(_mutex);
    if (_lent) return false;
    // Exchanges storage without copying pixels. The old front may still have an earlier size,
    // which is why prepareBack resizes before every paint.
    _front.swap(_back);
    _lent = true;
    ++_counters->given;
    return true;
}

const std::uint8_t* DisplayFrames::lentFrame() const {
    std::lock_guard lock(_mutex);
    return _lent ? _front.data() : nullptr;
}

std::size_t DisplayFrames::lentSize() const {
    std::lock_guard lock(_mutex);
    return _lent ? _front.size() : 0;
}

void DisplayFrames::giveBack() {
    std::lock_guard lock(_mutex);
    if (!_lent) {
        // A give-back that follows forgetLoan also lands here: given 1, returned 0, returnedTwice
        // 1.
        ++_counters->returnedTwice;
        return;
    }
    _lent = false;
    ++_counters->returned;
}

void DisplayFrames::forgetLoan() {
    std::lock_guard lock(_mutex);
    _lent = false;
}

void DisplayFrames::recall() {
    std::lock_guard lock(_mutex);
    if (!_lent) return;
    _lent = false;
    // Undoes publish's count: given 5 became 6 and is 5 again, with returned untouched.
    --_counters->given;
}

bool DisplayFrames::isLent() const {
    std::lock_guard lock(_mutex);
    return _lent;
}

bool DisplayFrames::setSink(const QvPixelBufferSink* sink) {
    std::lock_guard lock(_sinkMutex);
    const bool changed = _sink != sink;
    _sink = sink;
    return changed;
}

bool DisplayFrames::writeToSink(const SinkPaint& paint) {
    std::lock_guard lock(_sinkMutex);
    if (!_sink || !_sink->write) return false;
    const auto size = prepareBack();
    const auto [width, height] = size;
    // The size must match too: after a change from 800 to 1024 pixels a row, the old bytes would
    // sit in the wrong rows.
    const bool holdsLast = _backWrittenTo == _sink && _backSize == size;
    const auto changed = paint(_back.data(), width, height, holdsLast);
    if (holdsLast && _sink->write_changed)
        _sink->write_changed(_sink->context, _back.data(), width, height, width * 4, changed.data(),
                             std::int32_t(changed.size()));
    else
        _sink->write(_sink->context, _back.data(), width, height, width * 4);
    _backWrittenTo = _sink;
    _backSize = size;
    return true;
}

} // namespace standin
