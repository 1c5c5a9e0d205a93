#include "detach.h"

#include "qv_log.h"

#include <atomic>
#include <exception>

namespace {

std::atomic<int> unfinished{0};

// Counts a detached task from its start to its end, however it ends.
struct UnfinishedMark {
    UnfinishedMark() { ++unfinished; }
    ~UnfinishedMark() { --unfinished; }
    UnfinishedMark(const UnfinishedMark&) = delete;
    UnfinishedMark& operator=(const UnfinishedMark&) = delete;
};

QCoro::Task<> runDetached(QCoro::Task<> task, QString logPrefix) {
    const UnfinishedMark mark;
    try {
        co_await std::move(task);
    } catch (...) {
        qvLog(logPrefix + currentExceptionLogText());
    }
}

} // namespace

void detach(QCoro::Task<> task, QString logPrefix) {
    // The coroutine frame outlives the dropped handle until it finishes.
    static_cast<void>(runDetached(std::move(task), std::move(logPrefix)));
}

int unfinishedDetachedTasks() {
    return unfinished.load();
}

QString currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString currentExceptionLogText() {
    return logText(currentExceptionText());
}
