/*
 * Registers a fixed list of plugin keys on an engine, creating the object behind each key just
 * before it is registered. The main window's list asks the caller's factory first and falls back
 * to the texture objects; a session window's list uses the texture objects alone.
 */
#include "engine_plugins.h"

#include "engine.h"
#include "gpu_texture_renderer.h"
#include "qv_log.h"
#include "texture_registry.h"

namespace {
template <typename Keys> QStringList toList(const Keys& keys) {
    QStringList list;
    for (const auto key : keys)
        list.append(QString::fromLatin1(key));
    return list;
}

void registerAll(Engine& engine, const QStringList& keys, const PluginObjectFactory& pluginObject) {
    for (const auto& key : keys) {
        qvLog(u"Registering plugin "_qs + key);
        // A key is registered even when there is no factory or the factory answers null; it then
        // has no object.
        engine.registerPlugin(key, pluginObject ? pluginObject(key, engine) : nullptr);
    }
}

// Both kinds of window get the pixel-buffer texture registry and the GPU texture renderer.
QObject* texturePlugin(const QString& key, Engine&) {
    if (key == QLatin1String(TextureRegistry::kPluginName)) return new TextureRegistry;
    if (key == QLatin1String(GpuTextureRenderer::kPluginName)) return new GpuTextureRenderer;
    return nullptr;
}
} // namespace

QStringList mainWindowPlugins() {
    return toList(PluginKey::mainWindow);
}
QStringList subWindowPlugins() {
    return toList(PluginKey::subWindow);
}

void attachPlugins(Engine& engine, const PluginObjectFactory& pluginObject) {
    // Capturing by reference holds because `registerAll` makes its calls before this function
    // returns.
    registerAll(engine, mainWindowPlugins(), [&pluginObject](const QString& key, Engine& e) -> QObject* {
        if (auto object = pluginObject ? pluginObject(key, e) : nullptr) return object;
        return texturePlugin(key, e);
    });
}

void onSubWindowCreated(Engine* engine) {
    if (!engine) return;
    registerAll(*engine, subWindowPlugins(), texturePlugin);
}
