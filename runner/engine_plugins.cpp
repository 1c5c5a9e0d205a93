#include "engine_plugins.h"

#include "engine.h"
#include "qv_log.h"

namespace {
template <typename Keys> QStringList toList(const Keys& keys) {
    QStringList list;
    for (const auto key : keys)
        list.append(QString::fromLatin1(key));
    return list;
}

void registerAll(Engine& engine, const QStringList& keys) {
    for (const auto& key : keys) {
        qvLog(u"Registering plugin "_qs + key);
        engine.registerPlugin(key);
    }
}
} // namespace

QStringList mainWindowPlugins() {
    return toList(PluginKey::mainWindow);
}
QStringList subWindowPlugins() {
    return toList(PluginKey::subWindow);
}

void attachPlugins(Engine& engine) {
    registerAll(engine, mainWindowPlugins());
}

void onSubWindowCreated(Engine* engine) {
    if (!engine) return;
    registerAll(*engine, subWindowPlugins());
}
