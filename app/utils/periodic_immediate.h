#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs `callback` on the next turn of the event loop and then every `period`. The returned timer is
// a child of `owner`; stopping or deleting it ends the periodic runs only (the first run still
// happens while `owner` lives). Asynchronous work belongs in a detached task started by `callback`.
QTimer* periodic_immediate(std::chrono::milliseconds period, QObject* owner, std::function<void()> callback);
