#pragma once

// Opens the real stand-in core for a window, as its start-up does, with fixed device facts.
#include "await_task.h"
#include "models/platform_model.h"
#include "standin_control.h"
#include "window_context.h"

inline void initStandinCore(WindowContext* context, const QString& appType = QStringLiteral("main")) {
    PlatformFFI::Services services;
    services.coreLibraryPath = StandinControl::libraryPath();
    services.documentsDir = [] { return QStringLiteral("/tmp"); };
    services.deviceName = [] { return QStringLiteral("DESK-1"); };
    context->platformFFI().setServices(services);
    awaitTask(context->platformFFI().init(appType));
}
