/*
 * Takes a process from its command line to a running host window, with every system call going
 * through RunnerNative. The core library comes first: it must load and export two functions, and
 * it may end the start by returning no strings. A main window already running then takes over
 * unless an argument bypasses it. Otherwise the remaining arguments decide the window's role,
 * title and taskbar entry, and the message loop runs until that window is gone.
 */
#include "runner_main.h"

#include <utility>

EngineProject engineProjectIn(const std::filesystem::path& programFolder, Arguments entryArguments) {
    const auto data = programFolder / "data";
    return {data / "assets", data / "icudtl.dat", data / "app.so", {}, std::move(entryArguments)};
}

Placement workAreaNear(RunnerNative& native, const Placement& rectangle) {
    return placementOf(native.monitorWorkAreaNear(rectangle));
}

Placement clampToWorkArea(RunnerNative& native, const Placement& placement) {
    return clampToWorkArea(placement, native.monitorWorkAreaNear(placement));
}

namespace {
template <typename Function> Function coreExport(RunnerNative& native, const char* name) {
    return reinterpret_cast<Function>(native.findCoreExport(name));
}

// A missing export or a nonzero result gives the default name. The buffer starts zeroed, so a
// short name ends at a NUL even if the core writes none.
std::u16string applicationName(RunnerNative& native) {
    const auto getAppName = coreExport<GetQuorvaneAppName>(native, "get_quorvane_app_name");
    if (!getAppName) return std::u16string(kDefaultAppName);
    std::u16string buffer(kAppNameBufferLength, u'\0');
    if (getAppName(buffer.data(), kAppNameBufferLength) != 0) return std::u16string(kDefaultAppName);
    return appNameFromBuffer(buffer.data(), kAppNameBufferLength);
}
} // namespace

int runnerMain(RunnerNative& native) {
    const auto programFolder = native.programFolder();
    const auto coreFileName = native.coreLibraryFileName();
    // By absolute path: a core planted in the working directory or on the search path is never taken.
    if (programFolder.empty() || !native.loadCoreLibrary(programFolder / coreFileName)) {
        native.writeLine("Failed to load " + coreFileName + ".");
        return 1;
    }
    const auto coreMain = coreExport<QuorvaneCoreMainArgs>(native, "quorvane_core_main_args");
    if (!coreMain) {
        native.writeLine("Failed to get quorvane_core_main.");
        return 1;
    }
    const auto freeArgs = coreExport<FreeCArgs>(native, "free_c_args");
    if (!freeArgs) {
        native.writeLine("Failed to get free_c_args.");
        return 1;
    }

    // Two copies: `commandLine` stays as collected for the hand-off, while `arguments` may lose
    // "--install" below and drives every decision here.
    const auto commandLine = native.collectArguments();
    auto arguments = commandLine;

    int32_t count = 0;
    const auto coreStrings = coreMain(&count);
    if (!coreStrings) return 0;
    // Copy before freeing: the strings belong to the core and are gone after freeArgs.
    const auto coreArguments = copyCoreStrings(coreStrings, count);
    freeArgs(coreStrings, count);

    const auto isInstallationDisabled =
        coreExport<QuorvaneIsDisableInstallation>(native, "quorvane_is_disable_installation");
    if (isInstallationDisabled && isInstallationDisabled() != 0) removeInstallArguments(arguments);

    const auto appName = applicationName(native);

    // The lookup must come first, as the show and hand-off calls act on the window it found. With
    // installation disabled, a lone "--install" has been removed by now, so the running window is
    // merely shown.
    if (native.findRunningInstance(appName) && !hasBypassArgument(arguments)) {
        if (arguments.empty())
            native.showRunningInstance();
        else
            native.handOffToRunningInstance(commandLine);
        return 1;
    }

    if (!native.attachParentConsole() && native.isDebuggerPresent()) native.openDebugConsole();
    native.initializeCom();

    // Taken before the core's strings are appended, so they reach the engine but can't change the
    // role.
    const auto role = windowRoleOf(arguments);
    auto entryArguments = arguments;
    entryArguments.insert(entryArguments.end(), coreArguments.begin(), coreArguments.end());
    const auto project = engineProjectIn(programFolder, std::move(entryArguments));

    // With the fallback area of 1280 by 984 the window gets origin 10,10 and keeps 800 by 600; an
    // area of 640 by 480 at 0,0 shrinks it to 630 by 470.
    auto placement = workAreaNear(native, {0, 0, 0, 0});
    placement = {placement.x + kWindowMargin, placement.y + kWindowMargin, kInitialWidth, kInitialHeight};
    placement = clampToWorkArea(native, placement);

    if (!native.createHostWindow(project, windowTitle(appName, role), placement, showsOnTaskbar(role)))
        return 1;
    native.runMessageLoop();
    native.uninitializeCom();
    return 0;
}
