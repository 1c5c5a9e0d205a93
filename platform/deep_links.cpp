#include "deep_links.h"

#include "engine.h"

DeepLinks* DeepLinks::of(const Engine* engine) {
    return engine ? qobject_cast<DeepLinks*>(engine->plugin(QString::fromLatin1(kPluginName))) : nullptr;
}
