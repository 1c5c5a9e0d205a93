#pragma once

#include "platform_export.h"

// The system's font configuration, read on a thread of its own while the program starts: its parse
// comes before the first text can be laid out, and on the UI thread it would delay the first paint.
// The first text waits for that read instead of loading a second configuration beside it. Both are
// called on the UI thread.

// Starts the read; once a process, later calls do nothing.
KESTRUNE_PLATFORM_EXPORT void readFontConfigurationAhead();

// Returns once the read started ahead is over, at once when none was started.
KESTRUNE_PLATFORM_EXPORT void awaitFontConfiguration();
