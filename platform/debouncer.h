#pragma once

#include "platform_export.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs an action once `delay` after the last `run`: starting it again cancels the pending run.
class KESTRUNE_PLATFORM_EXPORT Debouncer : public QObject {
    Q_OBJECT
public:
    explicit Debouncer(std::chrono::milliseconds delay, QObject* parent = nullptr);

    void run(std::function<void()> action);
    bool isRunning() const { return _timer.isActive(); }
    void cancel();

    std::chrono::milliseconds delay() const { return _timer.intervalAsDuration(); }

private:
    void fire();

    QTimer _timer;
    std::function<void()> _action;
};
