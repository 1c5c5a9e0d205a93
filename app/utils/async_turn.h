#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

// One place in a queue of asynchronous steps: the next step awaits `waitFor(previous)`, and each
// step ends its turn (end()) however it finishes, so those behind it run in order.
class AsyncTurn : public QObject {
    Q_OBJECT
public:
    bool isOver() const { return _over; }
    void end() {
        if (_over) return;
        _over = true;
        emit over();
    }

    // Completes once `turn` (none: at once) has ended.
    static QCoro::Task<> waitFor(std::shared_ptr<AsyncTurn> turn) {
        if (turn && !turn->isOver()) co_await qCoro(turn.get(), &AsyncTurn::over);
    }

signals:
    void over();

private:
    bool _over = false;
};

// Ends a turn when the frame that holds it ends (also by an exception or a destroyed coroutine).
struct AsyncTurnEnd {
    std::shared_ptr<AsyncTurn> turn = std::make_shared<AsyncTurn>();
    AsyncTurnEnd() = default;
    AsyncTurnEnd(const AsyncTurnEnd&) = delete;
    AsyncTurnEnd& operator=(const AsyncTurnEnd&) = delete;
    ~AsyncTurnEnd() { turn->end(); }
};
