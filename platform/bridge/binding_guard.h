#pragma once

#include "platform_export.h"

class QObject;

// Allows one core binding per window: the window is the owner object the binding is created for.
// Holding the guard claims the owner; a second claim of the same owner throws AlreadyBoundError.
class KESTRUNE_PLATFORM_EXPORT BindingGuard {
public:
    explicit BindingGuard(const QObject* owner);
    ~BindingGuard();
    BindingGuard(const BindingGuard&) = delete;
    BindingGuard& operator=(const BindingGuard&) = delete;

    static bool isBound(const QObject* owner);

private:
    const QObject* _owner;
};
