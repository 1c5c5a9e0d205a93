#include "engine.h"

namespace {
constexpr const char* kEngineProperty = "kestrune_engine";
}

Engine::Engine(QStringList entryArguments, QObject* parent)
    : QObject(parent), _entryArguments(std::move(entryArguments)), _view(new QWidget) {
    _view->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Engine::~Engine() { delete _view.data(); }

Engine* Engine::of(const QWidget* widget) {
    for (auto w = widget; w; w = w->parentWidget()) {
        const auto value = w->property(kEngineProperty);
        if (value.isValid()) return qobject_cast<Engine*>(value.value<QObject*>());
    }
    return nullptr;
}
