// Renders the session's prompts offscreen to PNG files, in light and dark theme, to look at them:
// the password prompt, the offline error with its Retry, and the reconnect count-down a moment
// later. Runs on the stand-in core of the build. Usage: session-dialogs-shots <output folder>
#include "shot_sections.h"
#include "common/widgets/session_dialogs.h"
#include "window_ui.h"
#include "engine.h"
#include "shot_support.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

Json message(const char* type, const char* title, const char* text) {
    return {{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
}

void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"remote"_qs);
    QWidget* view = engine.view();
    view->resize(900, 600);
    view->show();
    const auto save = [view, &out, brightness](const QString& name) {
        shots::saveShot(view, out, name, shots::themeName(brightness), 300);
    };

    FFI ffi(context);
    SessionDialogs dialogs(&ffi, view);
    ffi.ffiModel().timings.second = 1h; // the count-down shows; no reconnect happens
    auto dispatch = ffi.ffiModel().startEventListener(ffi.sessionId(), u"100000001"_qs);
    shots::run(dispatch(message("input-password", "Password Required", "")));
    save(u"password-prompt"_qs);

    const auto displays = Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}});
    shots::run(dispatch({{"name", "peer_info"}, {"version", "1.4.0"}, {"platform", "Windows"}, {"current_display", "0"},
                         {"displays", displays.dump()}, {"features", "{}"}}));
    for (int i = 0; i < 4; ++i)
        shots::run(dispatch(message("error", "Connection Error", "Remote desktop is offline")));
    save(u"offline-error"_qs);
    QTest::qWait(2200);
    save(u"reconnect-countdown"_qs);
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int sessionDialogsShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return sessionDialogsShots(argc, argv);
}
#endif
