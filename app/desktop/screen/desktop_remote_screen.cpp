/*
 * Translates a loosely typed argument map into RemotePageArgs and gives SessionPlaceholderScreen a
 * callback that builds a RemotePage from them. Optional entries that are missing or of the wrong
 * JSON type are treated as absent instead of raising an error, so the readers check the type
 * before converting.
 */
#include "desktop/screen/desktop_remote_screen.h"

#include "desktop/pages/remote_page.h"
#include "instance_registry.h"
#include "models/desktop_tab_controller.h"
#include "window_context.h"

namespace {
using Json = nlohmann::ordered_json;

std::optional<QString> textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Accepts JSON integers only: 2 is returned, while 2.0 and "2" count as absent.
std::optional<int> intOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? std::optional<int>(it->get<int>()) : std::nullopt;
}
} // namespace

RemotePageArgs remotePageArgs(const Json& arguments) {
    RemotePageArgs args;
    args.id = textOf(arguments, "id").value_or(QString());
    args.password = textOf(arguments, "password");
    args.isSharedPassword = arguments.value("isSharedPassword", Json(false)) == Json(true);
    args.forceRelay = arguments.value("forceRelay", Json(false)) == Json(true);
    args.switchUuid = textOf(arguments, "switch_uuid").value_or(QString());
    args.connToken = textOf(arguments, "connToken");
    if (const auto session = textOf(arguments, "session_id")) {
        const QUuid uuid = QUuid::fromString(session->toLower());
        // Text that is no UUID parses to a null QUuid, which is dropped here so that sessionId
        // keeps its default.
        if (!uuid.isNull()) args.sessionId = uuid;
    }
    args.tabWindowId = intOf(arguments, "tab_window_id");
    args.display = intOf(arguments, "display");
    // Entries that are not integers are skipped, so [0, "1", 2] becomes 0 and 2. An empty array
    // still assigns an empty list, whereas a missing key leaves displays untouched.
    if (const auto displays = arguments.find("displays"); displays != arguments.end() && displays->is_array()) {
        QList<int> list;
        for (const auto& display : *displays)
            if (display.is_number_integer()) list << display.get<int>();
        args.displays = list;
    }
    return args;
}

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext* context, Json params, QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::RemoteDesktop, std::move(params), parent,
                               [context](const Json& arguments, QWidget* pageView) -> QWidget* {
                                   auto args = remotePageArgs(arguments);
                                   args.tabController = context->registry().findOrNull<DesktopTabController>();
                                   return new RemotePage(context, std::move(args), pageView);
                               }) {}
