#include "desktop/screen/desktop_terminal_screen.h"

DesktopTerminalScreen::DesktopTerminalScreen(WindowContext* context, nlohmann::ordered_json params,
                                             QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::Terminal, std::move(params), parent) {}
