#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a camera-view window: one ViewCameraPage per session tab.
class DesktopViewCameraScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopViewCameraScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
};
