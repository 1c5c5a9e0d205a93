#include "window_frame_save_debouncer.h"

#include <utility>

WindowFrameSaveDebouncer::WindowFrameSaveDebouncer(QObject* parent, std::chrono::milliseconds delay)
    : QObject(parent), _debouncer(delay, this) {}

void WindowFrameSaveDebouncer::record(const LastWindowPosition& frame, bool flush, Save save) {
    const bool changed = !_lastWindowPosition || !_lastWindowPosition->equals(frame);
    if (!changed && !isPending()) return;
    _lastWindowPosition = frame;
    if (flush) {
        cancel();
        save(frame);
    } else if (changed) {
        // Writes the newest frame recorded when the delay runs out.
        _debouncer.run([this, save = std::move(save)] {
            if (_lastWindowPosition) save(*_lastWindowPosition);
        });
    }
}
