#pragma once

#include "last_window_position.h"
#include "window_frame_constants.h"

#include "completer.h"
#include "debouncer.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

// Per window: the last frame recorded and the delayed write of it. Moving a window in small steps
// writes once, the newest frame, a second after the last change; a flushing record (on close)
// writes at once; recording the same frame again writes nothing. A write still waiting when the
// debouncer goes (its window or the program ends) is made then.
class WindowFrameSaveDebouncer : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void(const LastWindowPosition&)>;

    explicit WindowFrameSaveDebouncer(QObject* parent = nullptr,
                                      std::chrono::milliseconds delay = kSaveWindowDebounce);
    ~WindowFrameSaveDebouncer() override;

    // `save` writes the frame; the one given by the call that (re)starts the delay is the one run.
    void record(const LastWindowPosition& frame, bool flush, Save save);

    const std::optional<LastWindowPosition>& lastWindowPosition() const { return _lastWindowPosition; }
    bool isPending() const { return _debouncer.isRunning(); }
    void cancel() { _debouncer.cancel(); }

    // Delayed writes that have started and not ended. A write asks the window which peers it shows,
    // so a closing window lets its tabs go only once they have ended.
    void writeStarted() {
        if (_writesInFlight++ == 0) _writesEnded = Completer<void>();
    }
    void writeEnded() {
        if (--_writesInFlight == 0) _writesEnded.complete();
    }
    bool isWriting() const { return _writesInFlight > 0; }
    // Completes once the writes in flight have ended, or the debouncer went; safe to await past it.
    QCoro::Task<> untilWritesEnded() const { return _writesEnded.future(); }

private:
    Completer<void> _writesEnded;
    std::optional<LastWindowPosition> _lastWindowPosition;
    int _writesInFlight = 0;
    Save _pendingSave;
    Debouncer _debouncer;
};
