#pragma once

#include <QStringList>

class Engine;

// Registration keys of the plugins the runner attaches, in the order the main window's engine
// gets them.
namespace PluginKey {
inline const QString dropTarget = QStringLiteral("desktop_drop");
inline const QString multiWindow = QStringLiteral("desktop_multi_window");
inline const QString filePicker = QStringLiteral("file_selector");
inline const QString customCursor = QStringLiteral("custom_mouse_cursor");
inline const QString gpuTexture = QStringLiteral("gpu_texture_renderer");
inline const QString screens = QStringLiteral("screen_retriever");
inline const QString rgbaTexture = QStringLiteral("texture_rgba_renderer");
inline const QString deepLinks = QStringLiteral("deep_links");
inline const QString urlLauncher = QStringLiteral("url_launcher");
inline const QString windowManager = QStringLiteral("window_manager");
inline const QString windowSize = QStringLiteral("window_size");
} // namespace PluginKey

QStringList mainWindowPlugins();
// Sub-windows get the two texture plugins and nothing else (in particular no host channel).
QStringList subWindowPlugins();

void attachPlugins(Engine& engine);
// The multi-window layer calls this with the engine of every session window it has just created.
void onSubWindowCreated(Engine* engine);
