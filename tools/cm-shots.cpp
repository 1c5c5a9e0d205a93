// Renders the connection manager offscreen to PNG files, in light and dark theme, to look at it: a
// client asking for access, one connected in a voice call, and one that left. Runs on the
// stand-in core of the build. Usage: cm-shots <output folder>
#include "desktop/cm_window.h"
#include "desktop/pages/desktop_server_page.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/model.h"
#include "models/server_model.h"
#include "screens.h"
#include "shot_support.h"

#include <QDir>
#include <QLibrary>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

int addClient(const Json& client) {
    QLibrary core(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    auto add = reinterpret_cast<int (*)(const char*)>(core.resolve("quorvane_standin_add_client"));
    return add ? add(client.dump().c_str()) : -1;
}

void shoot(Brightness brightness, const QDir& out) {
    // The manager's window, as its start-up hosts it.
    QWidget window;
    Engine engine{{}};
    // One made-up screen of 1920 by 1080, with 40 pixels less height in the second rectangle, so
    // that the pictures do not depend on the screens of the machine.
    auto screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), new MainWindowManager(&window, screens));
    (new QVBoxLayout(&window))->addWidget(engine.view());
    window.layout()->setContentsMargins(0, 0, 0, 0);
    auto context = shots::startWindow(engine, brightness, u"cm"_qs);
    context->currentDesktopType = DesktopType::cm;
    auto& ffi = context->registry().put(std::make_unique<FFI>(context), {}, true);
    CmTimings timings;
    // An interval far longer than the run, so that no periodic poll falls between two pictures. It
    // has to be set before startService.
    timings.serverPoll = std::chrono::hours(1);
    ffi.serverModel().setTimings(timings);
    shots::run(ffi.serverModel().startService());
    shots::run(showCmWindow(context, true));
    auto* page = new DesktopServerPage(context, engine.view());
    (new QVBoxLayout(engine.view()))->addWidget(page);
    engine.view()->layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(kCmWindowSize);
    const QString theme = shots::themeName(brightness);
    const auto shown = [&ffi](int count) {
        // Gives the client list up to 10 seconds to reach this exact size. A timeout is only
        // reported; the picture is still taken.
        if (!QTest::qWaitFor([&ffi, count] { return ffi.serverModel().clients().size() == count; }, 10000))
            std::fprintf(stderr, "the clients did not come\n");
    };

    const int asking = addClient({{"name", "Alice Example"}, {"peer_id", "100000021"}, {"authorized", false}});
    shown(1);
    shots::saveShot(&window, out, u"cm-asking"_qs, theme, 400);

    addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true},
                                   {"in_voice_call", true}});
    shown(2);
    shots::saveShot(&window, out, u"cm-connected"_qs, theme, 400);

    window.resize(kCmWindowSize);
    ffi.serverModel().jumpTo(asking);
    QLibrary core(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    if (auto remove = reinterpret_cast<int (*)(int, int)>(core.resolve("quorvane_standin_remove_client")))
        remove(asking, 0);
    // A client that left stays in the list with its flag set, so the wait looks at the flag and
    // not at the size. Alice was added first and is expected at the front.
    if (!QTest::qWaitFor([&ffi] { return ffi.serverModel().clients().front()->disconnected; }, 10000))
        std::fprintf(stderr, "the client did not leave\n");
    shots::saveShot(&window, out, u"cm-left"_qs, theme, 400);
    // Deleted by hand so that the page goes while the engine and its context still exist.
    delete page;
}

} // namespace

int main(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}
