#pragma once

#include "window_context.h"

#include <QCoro/QCoroTask>

// What the chat and server models need of the connection manager's window. The window registers
// it in its context once its start-up show or hide runs; before that no request reaches it.
class CmWindowControl {
public:
    virtual ~CmWindowControl() = default;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
};

// The window's control; none outside a started connection manager.
inline CmWindowControl* cmWindowControl(WindowContext* context) {
    return context ? context->registry().findOrNull<CmWindowControl>() : nullptr;
}
