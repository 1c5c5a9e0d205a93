#include "pending_work.h"

#include "detach.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

#include <list>
#include <mutex>

namespace {
// A resumed coroutine may queue the next step, and a deleted object another deletion.
constexpr int kRounds = 8;
// Detached work still waiting for the core (a session's close) gets this long to end.
constexpr auto kDetachedSettleTime = std::chrono::milliseconds(5000);
constexpr auto kWakeInterval = std::chrono::milliseconds(10);
} // namespace

struct PendingWork::Entry {
    std::function<void()> cancel;
};

namespace {
struct Registry {
    std::mutex mutex;
    std::list<std::weak_ptr<PendingWork::Entry>> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}
} // namespace

PendingWork PendingWork::onShutdown(std::function<void()> cancel) {
    PendingWork work;
    work._entry = std::make_shared<Entry>(Entry{std::move(cancel)});
    std::lock_guard lock(registry().mutex);
    auto& entries = registry().entries;
    entries.remove_if([](const std::weak_ptr<Entry>& entry) { return entry.expired(); });
    entries.push_back(work._entry);
    return work;
}

PendingWork::~PendingWork() = default;

void finishPendingWork() {
    if (!QCoreApplication::instance()) return;
    for (int round = 0; round < kRounds; ++round) {
        std::list<std::weak_ptr<PendingWork::Entry>> entries;
        {
            std::lock_guard lock(registry().mutex);
            entries.swap(registry().entries);
        }
        // Cancelling resumes the waiting coroutine, which may register more work.
        for (const auto& weak : entries)
            if (const auto entry = weak.lock(); entry && entry->cancel) std::exchange(entry->cancel, {})();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Answers from the core's threads arrive through the event loop: wait for them, boundedly.
    if (unfinishedDetachedTasks() == 0) return;
    QTimer wake;
    wake.start(kWakeInterval);
    const QDeadlineTimer deadline(kDetachedSettleTime);
    while (unfinishedDetachedTasks() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
