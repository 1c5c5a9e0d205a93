// What is left at the end of the program: queued resumes run, registered work is ended.
#include "detach.h"
#include "pending_work.h"
#include "qv_log.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

QCoro::Task<> awaitTimer(QTimer* timer, bool* done) {
    co_await *timer;
    *done = true;
}

// A request that answers only when cancelled.
QCoro::Task<> awaitRequest(QTimer* reply, bool* done) {
    const auto cancel = PendingWork::onShutdown([reply] { reply->start(0); });
    co_await *reply;
    *done = true;
}

TEST(PendingWork, FinishingRunsQueuedResumesAndEndsRegisteredWork) {
    QTimer nextTurn;
    nextTurn.setSingleShot(true);
    nextTurn.start(0);
    QTimer reply;
    reply.setSingleShot(true);
    reply.start(std::chrono::hours(1));
    bool resumed = false;
    bool answered = false;
    detach(awaitTimer(&nextTurn, &resumed), u"test: "_qs);
    detach(awaitRequest(&reply, &answered), u"test: "_qs);
    EXPECT_FALSE(resumed || answered);

    bool gone = false;
    static_cast<void>(PendingWork::onShutdown([&gone] { gone = true; })); // its handle is dropped at once
    finishPendingWork();
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(gone);
}

// Detached work waiting for an answer that comes on a later turn (a session's close answered by the
// core) ends before finishing returns, and is no longer counted.
TEST(PendingWork, FinishingWaitsForDetachedWorkWhoseAnswerComesLater) {
    QTimer answer;
    answer.setSingleShot(true);
    answer.start(std::chrono::milliseconds(200));
    bool answered = false;
    const int before = unfinishedDetachedTasks();
    detach(awaitTimer(&answer, &answered), u"test: "_qs);
    EXPECT_EQ(unfinishedDetachedTasks(), before + 1);
    finishPendingWork();
    EXPECT_TRUE(answered);
    EXPECT_EQ(unfinishedDetachedTasks(), 0);
}

QCoro::Task<> failWith(std::string text) {
    throw std::runtime_error(text);
    co_return;
}

// The failure of detached work is logged on one line of the program's, whatever its text carries.
TEST(PendingWork, ADetachedFailureIsLoggedOnOneLineWithItsTextEscaped) {
    QvLogCapture log;
    detach(failWith("refused\n12:00:00 E forged line\x1b[2J"), u"test: "_qs);
    finishPendingWork();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().front(), uR"(test: refused\n12:00:00 E forged line\x1b[2J)"_qs);
}

// A failure's text is kept as it came for the user and made fit for one line of the log.
TEST(PendingWork, AFailuresTextIsKeptForTheUserAndBoundedForTheLog) {
    const std::string text = "refused\r\n12:00:00 E forged\x1b[2J" + std::string(10 * 1024 * 1024, 'x');
    try {
        throw std::runtime_error(text);
    } catch (const std::exception&) {
        EXPECT_EQ(currentExceptionText(), QString::fromStdString(text));
        const auto line = currentExceptionLogText();
        EXPECT_TRUE(line.startsWith(uR"(refused\r\n12:00:00 E forged\x1b[2Jxxx)"_qs))
            << line.left(80).toStdString();
        EXPECT_TRUE(line.endsWith(u"more]"_qs));
        EXPECT_LT(line.size(), kLogTextMaxLength + 32);
    }
    try {
        throw 7;
    } catch (...) {
        EXPECT_EQ(currentExceptionLogText(), u"unknown error"_qs);
    }
}

} // namespace
