#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a remote-desktop window. For now the placeholder; the real page replaces it.
class DesktopRemoteScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopRemoteScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
};
