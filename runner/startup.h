#pragma once

// The runner's start-up decisions, free of Qt and of Win32 so that both builds share them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Arguments = std::vector<std::string>;

inline constexpr std::u16string_view kDefaultAppName = u"Kestrune";
inline constexpr const char16_t* kWindowClassName = u"FRONTEND_RUNNER_WIN32_WINDOW";
inline constexpr int32_t kAppNameBufferLength = 512;

// Arguments that start another instance although a main window runs.
const std::vector<std::string>& singleInstanceBypass();
bool hasBypassArgument(const Arguments& arguments);

// Strict UTF-16 to UTF-8: a null pointer or an unpaired surrogate gives the empty text.
std::string toUtf8(const char16_t* text);
// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Copies the core's string array. A negative count copies nothing; a null entry becomes the empty
// text so the positions of the others stay as the core gave them.
Arguments copyCoreStrings(const char* const* strings, int32_t count);

// Removes every argument exactly "--install" ("--installx" stays).
void removeInstallArguments(Arguments& arguments);

// The name the core wrote into its 512-unit buffer, up to the first NUL and never past the buffer.
std::u16string appNameFromBuffer(const char16_t* buffer, int32_t length);

enum class WindowRole { main, connectionManager, install };
// Decided by the first process argument alone.
WindowRole windowRoleOf(const Arguments& processArguments);
std::u16string windowTitle(std::u16string_view appName, WindowRole role);
inline bool showsOnTaskbar(WindowRole role) {
    return role != WindowRole::connectionManager;
}

// Rectangles in units of 1/96 inch (logical pixels).
struct WorkArea {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WorkArea&) const = default;
};
inline constexpr WorkArea kFallbackWorkArea{0, 0, 1280, 984};

struct Placement {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Placement&) const = default;
};

inline constexpr uint32_t kWindowMargin = 10;
inline constexpr uint32_t kInitialWidth = 800;
inline constexpr uint32_t kInitialHeight = 600;

// Work area as an origin and a size; no monitor information gives the fallback.
Placement placementOf(const std::optional<WorkArea>& area);
// Keeps the origin where it is (never moved left or up) and shrinks the size to fit the work area.
Placement clampToWorkArea(Placement placement, const std::optional<WorkArea>& area);
