#pragma once

#include <array>

// Registration keys of the plugins the runner attaches, in the order the main window's engine gets
// them. Sub-windows get the two texture plugins only (RGBA first), so they have no host channel.
namespace PluginKey {
inline constexpr const char* dropTarget = "desktop_drop";
inline constexpr const char* multiWindow = "desktop_multi_window";
inline constexpr const char* filePicker = "file_selector";
inline constexpr const char* customCursor = "custom_mouse_cursor";
inline constexpr const char* gpuTexture = "gpu_texture_renderer";
inline constexpr const char* screens = "screen_retriever";
inline constexpr const char* rgbaTexture = "texture_rgba_renderer";
inline constexpr const char* deepLinks = "deep_links";
inline constexpr const char* urlLauncher = "url_launcher";
inline constexpr const char* windowManager = "window_manager";
inline constexpr const char* windowSize = "window_size";

inline constexpr std::array mainWindow{dropTarget,  multiWindow,   filePicker,  customCursor,
                                       gpuTexture,  screens,       rgbaTexture, deepLinks,
                                       urlLauncher, windowManager, windowSize};
inline constexpr std::array subWindow{rgbaTexture, gpuTexture};
} // namespace PluginKey
