#pragma once

#include <QRectF>

#include <optional>

class MainWindowManager;
class MultiWindowController;
class TopLevelWindow;
class WindowContext;

// The two window platforms as a window's code reaches them: the main-window manager (main window,
// connection manager, install page) and the multi-window layer's windows by id (session windows).

// Throws when the window has none (only the main engine has one).
MainWindowManager& mainWindowManager(WindowContext* context);
// Null outside the multi-window layer.
MultiWindowController* multiWindowController(WindowContext* context);
// The window of `windowId` (0 is the main window), or null when there is none (closed, or no layer).
TopLevelWindow* windowById(WindowContext* context, int windowId);
// This window's id in the multi-window layer: `currentWindowId`, else the layer's id for it.
std::optional<int> ownWindowId(WindowContext* context);
// This session window's frame in screen (device) pixels, as the windows of one peer tell each other;
// none when it cannot be read (no window, or hidden), which is logged.
std::optional<QRectF> ownWindowFrameInScreenPixels(WindowContext* context);
