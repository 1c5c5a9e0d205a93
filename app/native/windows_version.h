#pragma once

// The Windows version of a build number, and the build number of the running Windows.
enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };

WindowsTarget getWindowsTarget(int build);

// Asks the operating system (RtlGetVersion on Windows). Elsewhere the program behaves as on the
// Windows build set with setSimulatedWindowsBuildNumber (default: a Windows 10 build).
int getWindowsTargetBuildNumber();
void setSimulatedWindowsBuildNumber(int build);
