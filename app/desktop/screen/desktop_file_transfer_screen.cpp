#include "desktop/screen/desktop_file_transfer_screen.h"

#include "desktop/pages/file_manager_page.h"
#include "models/event_fields.h"

namespace {
using Json = nlohmann::ordered_json;

constexpr auto* textOf = &event_fields::textField;
} // namespace

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext* context, Json params, QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::FileTransfer, std::move(params), parent,
                               [context](const Json& arguments) -> QWidget* {
                                   FileManagerPageArgs args;
                                   args.id = textOf(arguments, "id").value_or(QString());
                                   args.password = textOf(arguments, "password");
                                   args.isSharedPassword = arguments.value("isSharedPassword", Json(false)) == Json(true);
                                   args.forceRelay = arguments.value("forceRelay", Json(false)) == Json(true);
                                   args.connToken = textOf(arguments, "connToken");
                                   return new FileManagerPage(context, std::move(args));
                               }) {}
