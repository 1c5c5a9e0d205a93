/*
 * Builds one window's state and joins its parts with callbacks: fullscreen requests go to the main
 * window's manager or to a numbered window, while texts, options and session calls go to the core.
 * The UI hooks can be installed before the core binding exists, so most of them test `hasBind()`
 * at each call and until then give a default or drop the write. Lookup relies on Qt's object tree:
 * the context is a direct child of its engine, and `of` searches there.
 */
#include "window_context.h"

#include "common/window_position.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

namespace {
StateGlobal::Services platformServices(Engine* engine, WindowContext* context) {
    StateGlobal::Services services;
    // The main window switches itself through its manager: its StateGlobal has no multi-window id.
    services.setWindowFullscreen = [engine = QPointer<Engine>(engine)](int windowId, bool fullscreen) {
        if (const auto manager = MainWindowManager::of(engine)) {
            manager->setFullscreen(fullscreen);
            return;
        }
        // Without a main window manager the id selects the window; a missing controller, host or
        // window makes the request do nothing.
        const auto controller = MultiWindowController::of(engine);
        const auto host = controller ? controller->host() : nullptr;
        if (const auto window = host ? host->window(windowId) : nullptr) window->setFullscreen(fullscreen);
    };
    services.getInputSource = [context] { return context->core().mainGetInputSource(); };
    services.setInputSource = [context](QString sessionId, QString value) {
        return context->core().mainSetInputSource(QUuid::fromString(sessionId), value);
    };
    return services;
}

// The common UI reads texts and options through the core once the window's binding exists.
void connectUiToCore(UiHooks& hooks, PlatformFFI* ffi) {
    hooks.translate = [ffi](const QString& text) {
        return ffi->hasBind() ? ffi->translate(text, PlatformFFI::localeName()) : text;
    };
    hooks.localFrontendOption = [ffi](const QString& key) {
        return ffi->hasBind() ? ffi->bind().getLocalFrontendOption(key) : QString();
    };
    hooks.setLocalFrontendOption = [ffi](const QString& key, const QString& value) {
        if (ffi->hasBind())
            detach(ffi->bind().setLocalFrontendOption(key, value), u"setLocalFrontendOption: "_qs);
    };
    hooks.buildinOption = [ffi](const QString& key) {
        return ffi->hasBind() ? ffi->bind().mainGetBuildinOption(key) : QString();
    };
    hooks.sessionSetCommon = [ffi](QString sessionId, QString key, QString value) {
        return ffi->bind().sessionSetCommon(QUuid::fromString(sessionId), key, value);
    };
    hooks.isPresetPassword = [ffi]() -> QCoro::Task<bool> {
        // The lambda captures nothing because it is a temporary, gone at the end of the statement,
        // while the task it returned lives on.
        if (!ffi->hasBind()) return []() -> QCoro::Task<bool> { co_return false; }();
        return ffi->bind().isPresetPassword();
    };
}

// Taking `peerId` by value keeps the text alive in the coroutine after the calling lambda has
// returned.
QCoro::Task<> restoreSessionWindowPosition(WindowContext* context, WindowType type, int windowId,
                                           QString peerId) {
    co_await restoreWindowPosition(context, type, windowId, std::move(peerId));
}
} // namespace

// `_platformFFI` is not yet set while `platformServices` runs, so its callbacks store only the
// context and reach the core when called.
WindowContext::WindowContext(Engine* engine)
    : QObject(engine), _stateGlobal(std::make_unique<StateGlobal>(platformServices(engine, this))),
      _platformFFI(new PlatformFFI(this)), _multiWindowManager(new QuorvaneMultiWindowManager(this)) {
    // WindowUi's constructor reads the theme mode and the engine's view through this context, so
    // it must come after the member initialisers.
    _ui = new WindowUi(this);
    connectUiToCore(_ui->hooks, _platformFFI);
    _multiWindowManager->setServices({
        .restoreWindowPosition =
            [this](WindowType type, int windowId, QString peerId) {
                return restoreSessionWindowPosition(this, type, windowId, std::move(peerId));
            },
        // A closing window saves at once: no later save would come.
        .saveWindowPosition =
            [this](WindowType type, int windowId) {
                return ::saveWindowPosition(this, type, windowId, true);
            },
        .rebuildWindow = {},
    });
}

// The registry, StateGlobal and theme mode are destroyed first, the child objects later in
// ~QObject, so a child's destructor must not use those members.
WindowContext::~WindowContext() = default;

QuorvaneImpl& WindowContext::core() const {
    return _platformFFI->bind();
}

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
