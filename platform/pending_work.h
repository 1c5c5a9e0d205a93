#pragma once

#include "platform_export.h"

#include <functional>
#include <memory>

// Work that would keep a coroutine suspended past the end of the process (a request in flight, a
// timer that has not fired) registers how to end it early; the registration lasts as long as the
// returned handle.
class KESTRUNE_PLATFORM_EXPORT PendingWork {
public:
    PendingWork() = default;
    PendingWork(PendingWork&&) noexcept = default;
    PendingWork& operator=(PendingWork&&) noexcept = default;
    ~PendingWork();

    // `cancel` runs once, from finishPendingWork, if the handle still lives then.
    [[nodiscard]] static PendingWork onShutdown(std::function<void()> cancel);

    struct Entry; // the registry's record (pending_work.cpp)

private:
    std::shared_ptr<Entry> _entry;
};

// Ends the registered work, then runs what is queued for a later turn of the event loop until
// nothing is left (or a few rounds have passed): coroutines waiting to resume there (a dialog's
// answer, the reply of a closed window, a cancelled request) run to their end, and objects deleted
// later go. Called once the windows are gone and before the application object, so that no
// coroutine frame is still suspended when the process ends.
KESTRUNE_PLATFORM_EXPORT void finishPendingWork();
