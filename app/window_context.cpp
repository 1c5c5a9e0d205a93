#include "window_context.h"

#include "common/widgets/window_ui.h"
#include "engine.h"

WindowContext::WindowContext(Engine* engine) : QObject(engine) { _ui = new WindowUi(this); }

WindowContext::~WindowContext() = default;

Engine* WindowContext::engine() const { return static_cast<Engine*>(parent()); }

WindowContext* WindowContext::of(Engine* engine) {
    return engine ? engine->findChild<WindowContext*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

WindowContext* WindowContext::of(const QWidget* widget) { return of(Engine::of(widget)); }

QWidget* WindowContext::globalKey() const { return engine()->view(); }
