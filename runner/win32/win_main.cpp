/*
 * Enters the program on Windows and returns runnerMain's result as the exit code.
 */
#include "runner_main.h"
#include "win32_runner_native.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    Win32RunnerNative native(engineEmbedding());
    return runnerMain(native);
}
