#include "desktop/screen/desktop_port_forward_screen.h"

DesktopPortForwardScreen::DesktopPortForwardScreen(WindowContext* context, nlohmann::ordered_json params,
                                                   QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::PortForward, std::move(params), parent) {}
