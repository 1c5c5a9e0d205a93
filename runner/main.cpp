/*
 * Runs the shared start-up on the Linux native side and returns its exit code.
 */
#include "linux/linux_runner_native.h"
#include "runner_main.h"

int main(int argc, char* argv[]) {
    LinuxRunnerNative native(argc, argv);
    return runnerMain(native);
}
