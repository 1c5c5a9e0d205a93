#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a port-forward window. For now the placeholder; the real page replaces it.
class DesktopPortForwardScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext* context, nlohmann::ordered_json params,
                             QWidget* parent = nullptr);
};
