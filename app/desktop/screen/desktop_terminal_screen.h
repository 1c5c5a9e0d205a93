#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a terminal window. For now the placeholder; the real page replaces it.
class DesktopTerminalScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopTerminalScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
};
