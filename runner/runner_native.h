#pragma once

#include "startup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the UI engine needs to start the application module: everything lies in the folder "data"
// beside the program.
struct EngineProject {
    std::filesystem::path assetsPath;
    std::filesystem::path icuDataPath;
    std::filesystem::path applicationModulePath;
    std::string entryPoint; // empty: the module's default entry point
    Arguments entryArguments;
};

EngineProject engineProjectIn(const std::filesystem::path& programFolder, Arguments entryArguments);

// The operating-system side of the runner's start-up. The Win32 implementation does what the
// program does on Windows; the Linux one stands in for it on this machine.
class RunnerNative {
public:
    virtual ~RunnerNative() = default;

    // The folder of the running program itself (never the working directory).
    virtual std::filesystem::path programFolder() = 0;
    virtual std::string coreLibraryFileName() const = 0;
    // Loads the library at this absolute path; it stays loaded until the process ends.
    virtual bool loadCoreLibrary(const std::filesystem::path& path) = 0;
    virtual void* findCoreExport(const char* name) = 0;

    virtual Arguments collectArguments() = 0;
    // One line on standard output, with a line end and a flush.
    virtual void writeLine(std::string_view line) = 0;

    // A running main window: a top-level window of the runner's class titled exactly `appName`.
    virtual bool findRunningInstance(const std::u16string& appName) = 0;
    // Restores the found window and brings it to the foreground.
    virtual void showRunningInstance() = 0;
    // Hands this process's command line to the found instance, which receives it as a link.
    virtual void handOffToRunningInstance(const Arguments& commandLine) = 0;

    virtual bool attachParentConsole() = 0;
    virtual bool isDebuggerPresent() = 0;
    virtual void openDebugConsole() = 0;
    virtual void initializeCom() = 0;
    virtual void uninitializeCom() = 0;

    // The work area of the monitor nearest the rectangle (the primary one when none is); nothing
    // when no monitor information can be read.
    virtual std::optional<WorkArea> monitorWorkAreaNear(const Placement& rectangle) = 0;

    // Creates the hidden host window with the engine; false when it can't be created.
    virtual bool createHostWindow(const EngineProject& project, const std::u16string& title,
                                  const Placement& placement, bool showOnTaskbar) = 0;
    // Runs the message loop until the host window is destroyed.
    virtual void runMessageLoop() = 0;
};

Placement workAreaNear(RunnerNative& native, const Placement& rectangle);
Placement clampToWorkArea(RunnerNative& native, const Placement& placement);
