#pragma once

#include "plugin_keys.h"

#include <QStringList>

#include <functional>

class Engine;
class QObject;

// The object behind a plugin key, or nullptr for a key that has nothing of its own on this platform.
using PluginObjectFactory = std::function<QObject*(const QString& key, Engine& engine)>;

QStringList mainWindowPlugins();
QStringList subWindowPlugins();

// Registers the plugins on the main window's engine, in order, each logged.
// `pluginObject` gives the objects of the keys that have one here.
void attachPlugins(Engine& engine, const PluginObjectFactory& pluginObject = {});
// The multi-window layer calls this with the engine of every session window it has just created:
// the two texture plugins, the pixel-buffer one with its texture registry.
void onSubWindowCreated(Engine* engine);
