#pragma once

#include "platform_export.h"

#include <QCoro/QCoroTask>
#include <QString>

// Starts `task` without waiting for it. A failure is caught and logged as `logPrefix` followed by
// its text (a bare dropped task would lose it).
KESTRUNE_PLATFORM_EXPORT void detach(QCoro::Task<> task, QString logPrefix);

// How many detached tasks have not finished yet (shutdown lets them end before the process does).
KESTRUNE_PLATFORM_EXPORT int unfinishedDetachedTasks();

// The text of the exception being handled (use inside a catch block), as it came: for the user.
KESTRUNE_PLATFORM_EXPORT QString currentExceptionText();

// The same text fit for a log line (logText): it is often a peer's, a server's or the core's.
KESTRUNE_PLATFORM_EXPORT QString currentExceptionLogText();
