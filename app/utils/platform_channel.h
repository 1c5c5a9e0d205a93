#pragma once

#include <QCoro/QCoroTask>

class Engine;

// The method channel to the runner, on the main window's engine.
class QvPlatformChannel {
public:
    static constexpr const char* kChannelName = "org.quorvane.quorvane/host";

    explicit QvPlatformChannel(Engine* engine) : _engine(engine) {}

    // Moves the local mouse cursor; false when the runner answers nothing.
    QCoro::Task<bool> bumpMouse(int dx, int dy);

private:
    Engine* _engine;
};
