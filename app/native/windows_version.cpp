/*
 * Maps a build number to the newest Windows version whose threshold it reaches, and obtains that
 * number from ntdll on Windows or from a settable atomic elsewhere.
 */
#include "windows_version.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

WindowsTarget getWindowsTarget(int build) {
    // Tested from the highest threshold down, so the first match wins: 19045 misses 22000 but
    // reaches 10240, giving w10.
    if (build >= 22000) return WindowsTarget::w11;
    if (build >= 10240) return WindowsTarget::w10;
    if (build >= 9600) return WindowsTarget::w8_1;
    if (build >= 9200) return WindowsTarget::w8;
    if (build >= 7601) return WindowsTarget::w7;
    if (build >= 6002) return WindowsTarget::vista;
    return WindowsTarget::xp;
}

namespace {
std::atomic<int> simulatedBuild{19045};
}

void setSimulatedWindowsBuildNumber(int build) {
    simulatedBuild = build;
}

#if defined(_WIN32)
int getWindowsTargetBuildNumber() {
    // RTL_OSVERSIONINFOEXW is 284 bytes: size, major, minor, build number, ...
    using RtlGetVersionFn = LONG(WINAPI*)(void*);
    const auto ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
    // A result of 0 means the build could not be read; getWindowsTarget turns it into xp.
    if (!rtlGetVersion) return 0;
    auto* record = static_cast<uint32_t*>(std::calloc(1, 284));
    if (!record) return 0;
    record[0] = 284;
    rtlGetVersion(record);
    const int build = static_cast<int>(record[3]);
    std::free(record);
    return build;
}
#else
int getWindowsTargetBuildNumber() {
    return simulatedBuild;
}
#endif
