#include "desktop/screen/desktop_remote_screen.h"

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext* context, nlohmann::ordered_json params,
                                         QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::RemoteDesktop, std::move(params), parent) {}
