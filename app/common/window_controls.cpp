/*
 * Finds the manager, controller or window object behind a window's context, starting from its
 * engine. Lookups by id pass through the controller and its host and yield null when either is
 * absent, whereas a missing main-window manager throws.
 */
#include "window_controls.h"

#include "engine.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "qv_log.h"
#include "top_level_window.h"
#include "window_context.h"

#include <QWidget>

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
    // An id set on the context wins over the controller's and needs no controller at all.
    if (context->currentWindowId) return context->currentWindowId;
    if (const auto controller = multiWindowController(context)) return controller->windowId();
    return std::nullopt;
}

std::optional<QRectF> ownWindowFrameInScreenPixels(WindowContext* context) {
    const auto controller = multiWindowController(context);
    const auto window = controller ? controller->window() : nullptr;
    if (!window || !window->isVisible()) {
        const auto id = ownWindowId(context);
        qvLog(u"Failed to get frame of window "_qs + (id ? QString::number(*id) : u"null"_qs) + u", it may be hidden"_qs);
        return std::nullopt;
    }
    // Position and size are both scaled: at a ratio of 1.5 a frame at (100, 40) of 800 x 600
    // becomes (150, 60) and 1200 x 900. Without a widget the frame is returned unscaled.
    const double ratio = window->widget() ? window->widget()->devicePixelRatioF() : 1.0;
    const QRectF frame(window->frame());
    return QRectF(frame.topLeft() * ratio, frame.size() * ratio);
}
