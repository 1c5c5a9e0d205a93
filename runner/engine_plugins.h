#pragma once

#include "plugin_keys.h"

#include <QStringList>

class Engine;

QStringList mainWindowPlugins();
QStringList subWindowPlugins();

// Registers the plugins on the main window's engine, in order, each logged.
void attachPlugins(Engine& engine);
// The multi-window layer calls this with the engine of every session window it has just created.
void onSubWindowCreated(Engine* engine);
