#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <functional>

class WindowContext;

// A click this close to the connection's last remote-injected click came from the remote side.
inline constexpr std::chrono::milliseconds kCmClickGuard{120};

// Whether the local option lets the remote side operate the connection manager ("Y" only).
bool allowRemoteCMModification(WindowContext* context);

// Runs `action` for a local click on a control of connection `connId`: at once when remote
// modification is allowed, else 120 ms later and only when the click is more than 120 ms after the
// core's last injected click. A dropped click is not reported. `clock` reads the click's time in
// milliseconds since the epoch (none: now).
QCoro::Task<> checkClickTime(WindowContext* context, int connId, std::function<void()> action,
                             std::function<qint64()> clock = {});
