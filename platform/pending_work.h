#pragma once

#include "platform_export.h"

// Runs what is queued for a later turn of the event loop until nothing is left (or a few rounds
// have passed): coroutines waiting to resume there (a dialog's answer, the reply of a closed
// window) run to their end, and objects deleted later go. Called once the windows are gone and
// before the application object, so that no coroutine frame is still suspended when the process
// ends.
KESTRUNE_PLATFORM_EXPORT void finishPendingWork();
