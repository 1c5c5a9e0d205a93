#include "detach.h"

#include "qv_log.h"

#include <exception>

namespace {

QCoro::Task<> runDetached(QCoro::Task<> task, QString logPrefix) {
    try {
        co_await std::move(task);
    } catch (...) {
        qvLog(logPrefix + currentExceptionText());
    }
}

} // namespace

void detach(QCoro::Task<> task, QString logPrefix) {
    // The coroutine frame outlives the dropped handle until it finishes.
    static_cast<void>(runDetached(std::move(task), std::move(logPrefix)));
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
