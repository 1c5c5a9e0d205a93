/*
 * Finds the runner program beside this code, tells whether the current process is that runner,
 * starts it detached, and ends the current process at once.
 */
#include "process_handoff.h"

#include "own_folder.h"
#include "standin_log.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;

namespace standin {
namespace {

std::filesystem::path runnerPath() {
    // An empty folder stays empty, as appending the name would give a relative path that resolves
    // against the working directory.
    const auto folder = ownFolder();
    return folder.empty() ? folder : folder / "kestrune";
}

} // namespace

bool runsInsideRunner() {
    const auto runner = runnerPath();
    std::error_code error;
    return !runner.empty() && std::filesystem::equivalent("/proc/self/exe", runner, error) && !error;
}

bool startRunner(const std::vector<std::string>& arguments) {
    const std::string program = runnerPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns its error number directly; success says nothing about how the runner
    // later exits.
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        log("could not start " + program);
        return false;
    }
    // Reaped by a thread of its own, so that no zombie stays while this process lives.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}

void endProcess() {
    // _Exit skips the flushing of stdio buffers, so it is done here first.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace standin
