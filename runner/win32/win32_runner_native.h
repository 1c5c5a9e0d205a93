/*
 * Keeps what one start-up step finds for a later one: the core's module, the window of an instance
 * already running and this run's own window. Each is null until its step succeeds.
 */
#pragma once

#include "engine_embedding.h"
#include "host_window.h"
#include "runner_native.h"

#include <memory>

// The runner's start-up on Windows.
class Win32RunnerNative : public RunnerNative {
public:
    explicit Win32RunnerNative(EngineEmbedding& embedding) : _embedding(embedding) {}

    std::filesystem::path programFolder() override;
    std::string coreLibraryFileName() const override { return "libquorvane.dll"; }
    bool loadCoreLibrary(const std::filesystem::path& path) override;
    void* findCoreExport(const char* name) override;

    Arguments collectArguments() override;
    void writeLine(std::string_view line) override;

    bool findRunningInstance(const std::u16string& appName) override;
    void showRunningInstance() override;
    void handOffToRunningInstance(const Arguments& commandLine) override;

    bool attachParentConsole() override;
    bool isDebuggerPresent() override;
    void openDebugConsole() override;
    void initializeCom() override;
    void uninitializeCom() override;

    std::optional<WorkArea> monitorWorkAreaNear(const Placement& rectangle) override;

    bool createHostWindow(const EngineProject& project, const std::u16string& title,
                          const Placement& placement, bool showOnTaskbar) override;
    void runMessageLoop() override;

private:
    // Held by reference, so the embedding must outlive this object and the host window, which is
    // given it too.
    EngineEmbedding& _embedding;
    // This class does not unload the module, so addresses from findCoreExport stay usable after
    // the object is gone.
    HMODULE _core = nullptr;
    HWND _runningInstance = nullptr;
    // Owned here: the native window is destroyed with this object at the latest.
    std::unique_ptr<HostWindow> _window;
};
