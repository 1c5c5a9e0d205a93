#include "session_bus_ahead.h"

#include <QDBusConnection>
#include <QThreadPool>

void connectSessionBusAhead() {
    // The pool is waited for when the application ends.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
}
