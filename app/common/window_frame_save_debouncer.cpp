#include "window_frame_save_debouncer.h"

#include <utility>

WindowFrameSaveDebouncer::WindowFrameSaveDebouncer(QObject* parent, std::chrono::milliseconds delay)
    : QObject(parent), _debouncer(delay, this) {}

WindowFrameSaveDebouncer::~WindowFrameSaveDebouncer() {
    _writesEnded.complete(); // nobody waits for writes of a window that is gone
    if (!isPending() || !_lastWindowPosition || !_pendingSave) return;
    cancel();
    _pendingSave(*_lastWindowPosition);
}

void WindowFrameSaveDebouncer::record(const LastWindowPosition& frame, bool flush, Save save) {
    const bool changed = !_lastWindowPosition || !_lastWindowPosition->equals(frame);
    if (!changed && !isPending()) return;
    _lastWindowPosition = frame;
    if (flush) {
        cancel();
        save(frame);
    } else if (changed) {
        // Writes the newest frame recorded when the delay runs out.
        _pendingSave = std::move(save);
        _debouncer.run([this] {
            if (_lastWindowPosition && _pendingSave) _pendingSave(*_lastWindowPosition);
        });
    }
}
