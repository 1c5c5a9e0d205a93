#include "desktop/screen/desktop_view_camera_screen.h"

DesktopViewCameraScreen::DesktopViewCameraScreen(WindowContext* context, nlohmann::ordered_json params,
                                                 QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::ViewCamera, std::move(params), parent) {}
