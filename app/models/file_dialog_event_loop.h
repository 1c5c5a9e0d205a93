#pragma once

#include "detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class FileModel;

// A queue of events handled strictly one after another: polled while idle, drained (each event
// awaited in turn, events pushed meanwhile included) when it holds any.
template <typename Event> class BaseEventLoop {
public:
    explicit BaseEventLoop(std::chrono::milliseconds pollPeriod) : _pollPeriod(pollPeriod) {}
    virtual ~BaseEventLoop() = default;

    void pushEvent(Event event) { _events.push_back(std::move(event)); }
    bool isEmpty() const { return _events.empty(); }
    void onReady() {
        _closed = false;
        startTimer();
    }
    void close() {
        _closed = true;
        _timer.reset();
    }

protected:
    virtual QCoro::Task<> onPreConsume(Event& event) = 0;
    virtual QCoro::Task<> consume(Event& event) = 0;
    virtual void onEventsClear() = 0;

private:
    void startTimer() {
        _timer = std::make_unique<QTimer>();
        QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(), [this] { tick(); });
        _timer->start(_pollPeriod);
    }
    void tick() {
        if (_events.empty()) return;
        _timer.reset();
        drain(_alive);
    }
    // Detached: the loop's owner may go while an event waits for the user.
    QCoro::Task<> drainTask(std::weak_ptr<bool> alive) {
        while (!alive.expired() && !_events.empty()) {
            auto event = std::move(_events.front());
            _events.pop_front();
            co_await onPreConsume(event);
            if (alive.expired()) co_return;
            co_await consume(event);
            if (alive.expired() || _closed) co_return;
        }
        if (alive.expired() || _closed) co_return;
        onEventsClear();
        startTimer();
    }
    void drain(std::weak_ptr<bool> alive) { detach(drainTask(std::move(alive)), QStringLiteral("overwrite question: ")); }

    std::chrono::milliseconds _pollPeriod;
    std::deque<Event> _events;
    std::unique_ptr<QTimer> _timer;
    bool _closed = false;

protected:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// One overwrite question and the choice to apply to it without asking.
struct FileDialogEvent {
    nlohmann::ordered_json data;
    std::optional<bool> overrideConfirm;
    bool skip = false;
};

// The queue of overwrite questions of one session: one dialog at a time, and an answer given
// "for all conflicts" applied to the rest of its conflict batch.
class FileDialogEventLoop : public BaseEventLoop<FileDialogEvent> {
public:
    explicit FileDialogEventLoop(FileModel& model);

    void setOverrideConfirm(std::optional<bool> choice) { _overrideConfirm = choice; }
    void setSkip(bool skip) { _skip = skip; }

protected:
    QCoro::Task<> onPreConsume(FileDialogEvent& event) override;
    QCoro::Task<> consume(FileDialogEvent& event) override;
    void onEventsClear() override;

private:
    FileModel& _model;
    std::optional<int> _batchId;
    std::optional<bool> _overrideConfirm;
    bool _skip = false;
};
