/*
 * Answers the runner's start-up requests with Win32 calls, from locating the program folder and
 * the core library to showing the host window and pumping its messages. Members carry results from
 * one call to the next, so order matters: loadCoreLibrary fills _core for findCoreExport,
 * findRunningInstance fills _runningInstance for showRunningInstance and handOffToRunningInstance,
 * and createHostWindow must have filled _window before runMessageLoop.
 */
#include "win32_runner_native.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <vector>

std::filesystem::path Win32RunnerNative::programFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const auto length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length means the whole path. Otherwise the buffer doubles, 260 to 520 and so
        // on, and the call is repeated.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
}

bool Win32RunnerNative::loadCoreLibrary(const std::filesystem::path& path) {
    // LOAD_WITH_ALTERED_SEARCH_PATH has undefined behaviour with a relative path, so one is
    // refused before the load.
    if (!path.is_absolute()) return false;
    // The core's own dependencies come from its folder too, not from the working directory.
    _core = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return _core != nullptr;
}

void* Win32RunnerNative::findCoreExport(const char* name) {
    return _core ? reinterpret_cast<void*>(GetProcAddress(_core, name)) : nullptr;
}

Arguments Win32RunnerNative::collectArguments() {
    int count = 0;
    const auto split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return {};
    Arguments arguments;
    // Entry 0 is the program's own name and is left out.
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(reinterpret_cast<const char16_t*>(split[i])));
    // The split strings share one block, so a single LocalFree releases them, after the last has
    // been copied.
    LocalFree(split);
    return arguments;
}

void Win32RunnerNative::writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Win32RunnerNative::findRunningInstance(const std::u16string& appName) {
    // Both the window class and the title must match, so an instance whose title differs from
    // appName is not found.
    _runningInstance =
        FindWindowW(Win32Window::windowClassName(), reinterpret_cast<const wchar_t*>(appName.c_str()));
    return _runningInstance != nullptr;
}

void Win32RunnerNative::showRunningInstance() {
    ShowWindow(_runningInstance, SW_SHOWNORMAL);
    SetForegroundWindow(_runningInstance);
}

void Win32RunnerNative::handOffToRunningInstance(const Arguments&) {
    DWORD processId = 0;
    GetWindowThreadProcessId(_runningInstance, &processId);
    // Lets the other process bring itself to the front; this has to be granted before the link is
    // dispatched to it.
    if (processId != 0) AllowSetForegroundWindow(processId);
    // The link plugin sends this process's own command line.
    _embedding.dispatchDeepLink(_runningInstance);
}

bool Win32RunnerNative::attachParentConsole() {
    return AttachConsole(ATTACH_PARENT_PROCESS) != 0;
}

bool Win32RunnerNative::isDebuggerPresent() {
    return IsDebuggerPresent() != 0;
}

void Win32RunnerNative::openDebugConsole() {
    // Fails when the process already has a console, and then the output streams stay as they are.
    if (!AllocConsole()) return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    _embedding.resyncOutputStreams();
}

void Win32RunnerNative::initializeCom() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Win32RunnerNative::uninitializeCom() {
    CoUninitialize();
}

std::optional<WorkArea> Win32RunnerNative::monitorWorkAreaNear(const Placement& rectangle) {
    const RECT wanted{static_cast<LONG>(rectangle.x), static_cast<LONG>(rectangle.y),
                      static_cast<LONG>(rectangle.x + rectangle.width),
                      static_cast<LONG>(rectangle.y + rectangle.height)};
    const auto monitor = MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The nearest monitor is taken even for a rectangle off every screen, so nullopt means that
    // the monitor query itself failed.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return WorkArea{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

bool Win32RunnerNative::createHostWindow(const EngineProject& project, const std::u16string& title,
                                         const Placement& placement, bool showOnTaskbar) {
    _window = std::make_unique<HostWindow>(_embedding, project);
    return _window->createNativeWindow(title, placement, showOnTaskbar);
}

void Win32RunnerNative::runMessageLoop() {
    // Without this flag WM_DESTROY posts no quit message and the loop below would go on after the
    // window has closed.
    _window->setExitOnClose(true);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
