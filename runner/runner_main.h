#pragma once

#include "runner_native.h"

#include <cstdint>

// The core's start-up exports, looked up by name in the core library.
extern "C" {
using QuorvaneCoreMainArgs = char** (*)(int32_t* count);
using FreeCArgs = void (*)(char** strings, int32_t count);
using QuorvaneIsDisableInstallation = int32_t (*)();
using GetQuorvaneAppName = int32_t (*)(char16_t* buffer, int32_t length);
}

// The program's entry: hands the process to the core, keeps one main instance and runs the host
// window. The result is the process exit code.
int runnerMain(RunnerNative& native);
