/*
 * Links a root widget to its engine through a dynamic property, so code that holds just a widget
 * can climb its parents to the engine and then reach plugins by name. Method calls go through a
 * handler table keyed by channel. Plugin names and the first frame are recorded once, and repeats
 * change nothing.
 */
#include "engine.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QWidget>

namespace {
constexpr const char* kEngineProperty = "kestrune_engine";
}

Engine::Engine(QStringList entryArguments, QObject* parent)
    : QObject(parent), _entryArguments(std::move(entryArguments)), _view(new QWidget) {
    _view->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Engine::~Engine() {
    // The guarded pointer is null if a parent window already destroyed the view, and deleting null
    // does nothing.
    delete _view.data();
}

QWidget* Engine::view() const {
    return _view;
}

Engine* Engine::of(const QWidget* widget) {
    for (auto w = widget; w; w = w->parentWidget()) {
        const auto value = w->property(kEngineProperty);
        if (value.isValid()) return qobject_cast<Engine*>(value.value<QObject*>());
    }
    return nullptr;
}

void Engine::setMethodCallHandler(const QString& channel, MethodHandler handler) {
    if (handler)
        _methodHandlers.insert(channel, std::move(handler));
    else
        _methodHandlers.remove(channel);
}

QCoro::Task<Engine::MethodReply> Engine::invokeMethod(QString channel, QString method, QVariant arguments) {
    QPointer<Engine> self = this;
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // The engine can be destroyed during the wait, so members may be touched only after this
    // check.
    if (!self) co_return MethodReply{};
    // Looked up after the wait, so a handler changed meanwhile counts; the copy outlives a change
    // made while it runs.
    const auto handler = _methodHandlers.value(channel);
    if (!handler) co_return MethodReply{};
    try {
        co_return MethodReply{true, co_await handler(std::move(method), std::move(arguments))};
    } catch (const MethodNotImplemented&) {
        co_return MethodReply{};
    }
}

void Engine::registerPlugin(const QString& name, QObject* plugin) {
    if (_pluginNames.contains(name)) return;
    _pluginNames.append(name);
    if (plugin) {
        plugin->setParent(this);
        _plugins.insert(name, plugin);
    }
}

void Engine::notifyFirstFrame() {
    if (_firstFrame) return;
    _firstFrame = true;
    emit firstFrameRendered();
}
