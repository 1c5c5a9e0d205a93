#include "pending_work.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// A resumed coroutine may queue the next step, and a deleted object another deletion.
constexpr int kRounds = 8;
} // namespace

void finishPendingWork() {
    if (!QCoreApplication::instance()) return;
    for (int round = 0; round < kRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
