#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a terminal window: a tab per peer that shows the peer's ID and runs no session.
class DesktopTerminalScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopTerminalScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
};
