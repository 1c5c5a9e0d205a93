/*
 * Turns an argument map into PortForwardPageArgs and gives SessionPlaceholderScreen a callback
 * that builds a PortForwardPage from them. The conversion is a free function that reads nothing
 * but the map; the callback adds the tab controller, which comes from the window's registry.
 */
#include "desktop/screen/desktop_port_forward_screen.h"

#include "desktop/pages/port_forward_page.h"
#include "instance_registry.h"
#include "models/desktop_tab_controller.h"
#include "models/event_fields.h"
#include "window_context.h"

namespace {
using Json = nlohmann::ordered_json;

constexpr auto* textOf = &event_fields::textField;

// True only for a JSON boolean true: a missing key, the number 1 and the string "true" all give
// false. The argument must be a JSON object, because value() throws on other types.
bool flagOf(const Json& json, const char* key) {
    return json.value(key, Json(false)) == Json(true);
}
} // namespace

PortForwardPageArgs portForwardPageArgs(const Json& arguments) {
    PortForwardPageArgs args;
    args.id = textOf(arguments, "id").value_or(QString());
    args.password = textOf(arguments, "password");
    args.isRDP = flagOf(arguments, "isRDP");
    args.forceRelay = flagOf(arguments, "forceRelay");
    args.isSharedPassword = flagOf(arguments, "isSharedPassword");
    args.connToken = textOf(arguments, "connToken");
    return args;
}

DesktopPortForwardScreen::DesktopPortForwardScreen(WindowContext* context, Json params, QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::PortForward, std::move(params), parent,
                               [context](const Json& arguments, QWidget* pageView) -> QWidget* {
                                   auto args = portForwardPageArgs(arguments);
                                   args.tabController = context->registry().findOrNull<DesktopTabController>();
                                   return new PortForwardPage(context, std::move(args), pageView);
                               }) {}
