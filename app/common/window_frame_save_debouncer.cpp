#include "window_frame_save_debouncer.h"

#include <utility>

WindowFrameSaveDebouncer::WindowFrameSaveDebouncer(QObject* parent, std::chrono::milliseconds delay)
    : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(delay);
    connect(&_timer, &QTimer::timeout, this, &WindowFrameSaveDebouncer::runSave);
}

void WindowFrameSaveDebouncer::record(const LastWindowPosition& frame, bool flush, Save save) {
    const bool changed = !_lastWindowPosition || !_lastWindowPosition->equals(frame);
    if (!changed && !isPending()) return;
    _lastWindowPosition = frame;
    if (flush) {
        cancel();
        _pendingSave = std::move(save);
        runSave();
    } else if (changed) {
        _pendingSave = std::move(save);
        _timer.start();
    }
}

void WindowFrameSaveDebouncer::cancel() {
    _timer.stop();
    _pendingSave = nullptr;
}

void WindowFrameSaveDebouncer::runSave() {
    // Taken out first: the save may record again.
    const Save save = std::exchange(_pendingSave, nullptr);
    if (save && _lastWindowPosition) save(*_lastWindowPosition);
}
