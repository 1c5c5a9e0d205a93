#include "engine_plugins.h"

#include "engine.h"
#include "qv_log.h"

QStringList mainWindowPlugins() {
    using namespace PluginKey;
    return {dropTarget,  multiWindow, filePicker,  customCursor,  gpuTexture, screens,
            rgbaTexture, deepLinks,   urlLauncher, windowManager, windowSize};
}

QStringList subWindowPlugins() { return {PluginKey::rgbaTexture, PluginKey::gpuTexture}; }

namespace {
void registerAll(Engine& engine, const QStringList& keys) {
    for (const auto& key : keys) {
        qvLog(u"Registering plugin "_qs + key);
        engine.registerPlugin(key);
    }
}
} // namespace

void attachPlugins(Engine& engine) { registerAll(engine, mainWindowPlugins()); }

void onSubWindowCreated(Engine* engine) {
    if (!engine) return;
    registerAll(*engine, subWindowPlugins());
}
