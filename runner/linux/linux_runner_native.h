#pragma once

#include "local_socket.h"
#include "runner_native.h"

#include <memory>

class HostWindow;
class QApplication;
class SingleInstance;

// The runner on Linux: the core by dlopen from the program's folder, the single instance through a
// per-user local socket, monitors from the screens, and a Qt top-level host window. Console and COM
// have no counterpart here. Qt starts only once the start-up needs it.
class LinuxRunnerNative : public RunnerNative {
public:
    LinuxRunnerNative(int& argc, char** argv);
    ~LinuxRunnerNative() override;

    std::filesystem::path programFolder() override;
    std::string coreLibraryFileName() const override { return "libquorvane.so"; }
    bool loadCoreLibrary(const std::filesystem::path& path) override;
    void* findCoreExport(const char* name) override;

    Arguments collectArguments() override;
    void writeLine(std::string_view line) override;

    bool findRunningInstance(const std::u16string& appName) override;
    void showRunningInstance() override;
    void handOffToRunningInstance(const Arguments& commandLine) override;

    bool attachParentConsole() override { return true; }
    bool isDebuggerPresent() override { return false; }
    void openDebugConsole() override {}
    void initializeCom() override {}
    void uninitializeCom() override {}

    std::optional<WorkArea> monitorWorkAreaNear(const Placement& rectangle) override;

    bool createHostWindow(const EngineProject& project, const std::u16string& title,
                          const Placement& placement, bool showOnTaskbar) override;
    void runMessageLoop() override;

private:
    void ensureApplication();

    int& _argc;
    char** _argv;
    void* _core = nullptr;
    std::unique_ptr<QApplication> _application;
    LocalSocket _runningInstance;
    std::unique_ptr<SingleInstance> _singleInstance;
    std::unique_ptr<HostWindow> _window;
};
