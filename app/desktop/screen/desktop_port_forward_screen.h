#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a port-forward window: a tab per peer that shows the peer's ID and runs no session.
class DesktopPortForwardScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext* context, nlohmann::ordered_json params,
                             QWidget* parent = nullptr);
};
