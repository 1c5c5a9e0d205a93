#include "window_context.h"

#include "engine.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"

namespace {
StateGlobal::Services platformServices(Engine* engine, WindowContext* context) {
    StateGlobal::Services services;
    // The main window switches itself through its manager: its StateGlobal has no multi-window id.
    services.setWindowFullscreen = [engine = QPointer<Engine>(engine)](int windowId, bool fullscreen) {
        if (const auto manager = MainWindowManager::of(engine)) {
            manager->setFullscreen(fullscreen);
            return;
        }
        const auto controller = MultiWindowController::of(engine);
        const auto host = controller ? controller->host() : nullptr;
        if (const auto window = host ? host->window(windowId) : nullptr) window->setFullscreen(fullscreen);
    };
    services.getInputSource = [context] { return context->platformFFI().bind().mainGetInputSource(); };
    services.setInputSource = [context](QString sessionId, QString value) {
        return context->platformFFI().bind().mainSetInputSource(QUuid::fromString(sessionId), value);
    };
    return services;
}
} // namespace

WindowContext::WindowContext(Engine* engine)
    : QObject(engine), _stateGlobal(std::make_unique<StateGlobal>(platformServices(engine, this))),
      _platformFFI(new PlatformFFI(this)) {}

WindowContext::~WindowContext() = default;

Engine* WindowContext::engine() const {
    return static_cast<Engine*>(parent());
}

WindowContext* WindowContext::of(Engine* engine) {
    return engine ? engine->findChild<WindowContext*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

WindowContext* WindowContext::of(const QWidget* widget) {
    return of(Engine::of(widget));
}

QWidget* WindowContext::globalKey() const {
    return engine()->view();
}
