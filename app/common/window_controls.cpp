#include "window_controls.h"

#include "engine.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "window_context.h"

#include <stdexcept>

MainWindowManager& mainWindowManager(WindowContext* context) {
    const auto manager = MainWindowManager::of(context->engine());
    if (!manager) throw std::runtime_error("the window has no main-window manager");
    return *manager;
}

MultiWindowController* multiWindowController(WindowContext* context) {
    return MultiWindowController::of(context->engine());
}

TopLevelWindow* windowById(WindowContext* context, int windowId) {
    const auto controller = multiWindowController(context);
    const auto host = controller ? controller->host() : nullptr;
    return host ? host->window(windowId) : nullptr;
}

std::optional<int> ownWindowId(WindowContext* context) {
    if (context->currentWindowId) return context->currentWindowId;
    if (const auto controller = multiWindowController(context)) return controller->windowId();
    return std::nullopt;
}
