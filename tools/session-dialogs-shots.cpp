// Renders the session's prompts offscreen to PNG files, in light and dark theme, to look at them:
// the password prompt, the offline error with its Retry, and the reconnect count-down a moment
// later. Runs on the stand-in core of the build. Usage: session-dialogs-shots <output folder>
#include "common/widgets/session_dialogs.h"
#include "common/widgets/window_ui.h"
#include "engine.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

void run(QCoro::Task<> task) {
    bool done = false;
    auto runner = [](QCoro::Task<> t, bool& finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    if (!QTest::qWaitFor([&done] { return done; }, 10000)) std::fprintf(stderr, "a step did not finish\n");
}

Json message(const char* type, const char* title, const char* text) {
    return {{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
}

void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = new WindowContext(&engine);
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    PlatformFFI::Services services;
    services.coreLibraryPath = QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so");
    services.documentsDir = [] { return QDir::tempPath(); };
    services.deviceName = [] { return u"DESK-1"_qs; };
    context->platformFFI().setServices(services);
    run(context->platformFFI().init(u"remote"_qs));
    QWidget* view = engine.view();
    view->resize(900, 600);
    view->show();
    const QString theme = brightness == Brightness::dark ? u"dark"_qs : u"light"_qs;
    const auto save = [view, &out, &theme](const QString& name) {
        QTest::qWait(300);
        const QString path = out.filePath(name + u'-' + theme + u".png"_qs);
        view->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    };

    FFI ffi(context);
    SessionDialogs dialogs(&ffi, view);
    ffi.ffiModel().timings.second = 1h; // the count-down shows; no reconnect happens
    auto dispatch = ffi.ffiModel().startEventListener(ffi.sessionId(), u"100000001"_qs);
    run(dispatch(message("input-password", "Password Required", "")));
    save(u"password-prompt"_qs);
    for (auto* area : view->findChildren<QScrollArea*>()) {
        auto* w = area->widget();
        std::printf("hint %d %d min %d %d hfw %d actual %d %d area %d %d\n", w->sizeHint().width(), w->sizeHint().height(),
                    w->minimumSizeHint().width(), w->minimumSizeHint().height(), w->hasHeightForWidth() ? w->heightForWidth(w->width()) : -1,
                    w->width(), w->height(), area->viewport()->width(), area->viewport()->height());
    }

    const auto displays = Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}});
    run(dispatch({{"name", "peer_info"}, {"version", "1.4.0"}, {"platform", "Windows"}, {"current_display", "0"},
                  {"displays", displays.dump()}, {"features", "{}"}}));
    for (int i = 0; i < 4; ++i)
        run(dispatch(message("error", "Connection Error", "Remote desktop is offline")));
    save(u"offline-error"_qs);
    QTest::qWait(2200);
    save(u"reconnect-countdown"_qs);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    for (auto brightness : {Brightness::light, Brightness::dark})
        shoot(brightness, out);
    return 0;
}
