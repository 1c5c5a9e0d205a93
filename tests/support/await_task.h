/*
 * A small coroutine awaits the task and leaves its value or exception in the caller's locals,
 * while qWaitFor keeps the event loop turning until a flag reports the end.
 */
#pragma once

#include "test_wait.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

// Runs a task to completion on the test's event loop (at most `timeoutMs`), rethrowing its failure.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = kTestWaitMs) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    // State comes in as parameters because these are kept in the coroutine's frame, unlike a
    // lambda's captures.
    auto runner = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& error,
                     bool& finished) -> QCoro::Task<> {
        try {
            out = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        // Set after success and failure alike, once the outcome is stored.
        finished = true;
    };
    auto running = runner(std::move(task), result, failure, done);
    if (!QTest::qWaitFor([&done] { return done; }, timeoutMs)) {
        ADD_FAILURE() << "task did not finish in " << timeoutMs << " ms";
        throw std::runtime_error("task timed out");
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task, int timeoutMs = kTestWaitMs) {
    // std::optional can't hold void, so the task is given a bool result.
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    awaitTask(wrap(std::move(task)), timeoutMs);
}
