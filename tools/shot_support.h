#pragma once
// What the offscreen shot tools share: running a step to its end, and a window context on the
// build's stand-in core in the theme being shot.
#include "engine.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QDir>
#include <QTest>

#include <cstdio>

namespace shots {

inline void run(QCoro::Task<> task) {
    bool done = false;
    auto runner = [](QCoro::Task<> t, bool& finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    if (!QTest::qWaitFor([&done] { return done; }, 10000)) std::fprintf(stderr, "a step did not finish\n");
}

// A window context of `engine`, its core initialised as the window `appType`.
inline WindowContext* startWindow(Engine& engine, Brightness brightness, const QString& appType) {
    auto context = new WindowContext(&engine);
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    PlatformFFI::Services services;
    services.coreLibraryPath = QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so");
    services.documentsDir = [] { return QDir::tempPath(); };
    services.deviceName = [] { return u"DESK-1"_qs; };
    context->platformFFI().setServices(services);
    run(context->platformFFI().init(appType));
    return context;
}

inline QString themeName(Brightness brightness) {
    return brightness == Brightness::dark ? u"dark"_qs : u"light"_qs;
}

} // namespace shots
