#pragma once

#include "models/model.h"

#include <QCoro/QCoroTask>

#include <memory>

// Closes the session in the core (unless it moved away) and only then lets the session object go:
// deleting it earlier would cut the close short.
inline QCoro::Task<> closeAndDelete(std::unique_ptr<FFI> ffi, bool closeSession = true) {
    if (!ffi->context()) co_return;
    co_await ffi->close(closeSession);
}
