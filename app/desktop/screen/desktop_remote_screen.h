#pragma once

#include "desktop/screen/session_placeholder_screen.h"

struct RemotePageArgs;

// The page arguments of a "new_remote_desktop" / "new_view_camera" map (or a window's argument map).
RemotePageArgs remotePageArgs(const nlohmann::ordered_json& arguments);

// Root screen of a remote-desktop window: one RemotePage per session tab.
class DesktopRemoteScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopRemoteScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
};
