/*
 * Shows and hides the connection manager's window, once at start-up and later on request from the
 * models through CmWindowControl. A start-up call waits until the window is ready, gives it its
 * first look and then sets the ready flag; later calls do nothing before that. The window's
 * opacity doubles as the record of whether it is shown, so a repeated request changes nothing.
 */
#include "desktop/cm_window.h"

#include "desktop/app_start.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/cm_window_control.h"
#include "models/platform_model.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QPointer>

namespace {
// Per-window record of the connection manager's start-up.
struct CmWindowState {
    bool ready = false;
};

// The window as the chat and server models see it.
class CmWindow final : public CmWindowControl {
public:
    explicit CmWindow(WindowContext* context) : _context(context) {}
    QCoro::Task<> show() override { return showCmWindow(_context); }
    QCoro::Task<> hide() override { return hideCmWindow(_context); }

private:
    WindowContext* _context; // owns the registry that owns this
};

// The first call from anywhere, cmWindowReady() included, also registers the CmWindowControl;
// later calls find the record and add nothing.
CmWindowState& state(WindowContext* context) {
    auto& registry = context->registry();
    if (auto existing = registry.findOrNull<CmWindowState>()) return *existing;
    // From here on the models reach the window; it ignores them until its start-up show or hide is done.
    registry.put<CmWindowControl>(std::make_unique<CmWindow>(context));
    return registry.put(std::make_unique<CmWindowState>());
}

void placeTopRight(MainWindowManager& window) {
    window.setSizeAndAlignment(kCmWindowSize, Qt::AlignTop | Qt::AlignRight);
}

void hideDock(WindowContext* context) {
    context->core().mainHideDock();
}
} // namespace

bool cmWindowReady(WindowContext* context) {
    return state(context).ready;
}

QCoro::Task<> showCmWindow(WindowContext* context, bool isStartup) {
    QPointer<MainWindowManager> window = MainWindowManager::of(context->engine());
    if (!window) co_return;
    if (isStartup) {
        // The context or the window can be destroyed during the wait, so both are checked again
        // before either is used.
        QPointer<WindowContext> guard = context;
        co_await window->waitUntilReadyToShow(
            getHiddenTitleBarWindowOptions(context, kCmWindowSize, false, true));
        if (!guard || !window) co_return;
        hideDock(context);
        window->show();
        window->focus();
        window->setOpacity(1.0);
        placeTopRight(*window);
        state(context).ready = true;
    } else if (state(context).ready && window->opacity() != 1.0) {
        // Reached only from the hidden state: with the opacity already at 1.0 the window is
        // neither focused nor moved again.
        window->setOpacity(1.0);
        window->focus();
        window->minimize();
        placeTopRight(*window);
        co_await windowOnTop(context, std::nullopt);
    }
}

QCoro::Task<> hideCmWindow(WindowContext* context, bool isStartup) {
    QPointer<MainWindowManager> window = MainWindowManager::of(context->engine());
    if (!window) co_return;
    if (isStartup) {
        QPointer<WindowContext> guard = context;
        // Made transparent before the wait, so nothing of the window is seen should it come on
        // screen while it gets ready.
        window->setOpacity(0.0);
        co_await window->waitUntilReadyToShow(getHiddenTitleBarWindowOptions(context, kCmWindowSize));
        if (!guard || !window) co_return;
        hideDock(context);
        window->minimize();
        window->hide();
        state(context).ready = true;
    } else if (state(context).ready && window->opacity() != 0.0) {
        window->setOpacity(0.0);
        hideDock(context);
        window->minimize();
        window->hide();
    }
}
