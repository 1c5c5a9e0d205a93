#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// A result settled once from outside and awaited by any number of coroutines (all get the same
// value or the same failure). Copies share one state. Waiters resume on a later turn of the event
// loop, never inside complete()/fail(), so the settling code finishes its own bookkeeping first.
template <typename T> class Completer {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool isCompleted() const { return _state->value || _state->error; }

    // False (and nothing changes) when already settled.
    bool complete(Stored value = {}) {
        if (isCompleted()) return false;
        _state->value = std::move(value);
        wakeAll(*_state);
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (isCompleted()) return false;
        _state->error = std::move(error);
        wakeAll(*_state);
        return true;
    }
    template <typename E> bool fail(E error) { return fail(std::make_exception_ptr(std::move(error))); }

    QCoro::Task<T> future() const { return wait(_state); }
    // Whether the two are copies of one completer.
    bool sameAs(const Completer& other) const { return _state == other._state; }

private:
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value || state->error; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static void wakeAll(State& state) {
        for (auto handle : std::exchange(state.waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    static QCoro::Task<T> wait(std::shared_ptr<State> state) {
        Awaiter settled{state}; // a named awaiter: GCC 12 mishandles braced temporaries in co_await
        co_await settled;
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            T copy = *state->value; // every waiter gets its own copy; QCoro would move from an lvalue
            co_return copy;
        }
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};
