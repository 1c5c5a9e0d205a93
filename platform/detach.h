#pragma once

#include "platform_export.h"

#include <QCoro/QCoroTask>
#include <QString>

// Starts `task` without waiting for it. A failure is caught and logged as `logPrefix` followed by
// its text (a bare dropped task would lose it).
KESTRUNE_PLATFORM_EXPORT void detach(QCoro::Task<> task, QString logPrefix);

// How many detached tasks have not finished yet (shutdown lets them end before the process does).
KESTRUNE_PLATFORM_EXPORT int unfinishedDetachedTasks();

// The text of the exception being handled, for logs (use inside a catch block).
KESTRUNE_PLATFORM_EXPORT QString currentExceptionText();
