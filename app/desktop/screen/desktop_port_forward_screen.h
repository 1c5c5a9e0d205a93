#pragma once

#include "desktop/screen/session_placeholder_screen.h"

struct PortForwardPageArgs;

// The page arguments of a "new_port_forward" map (or the window's argument map).
PortForwardPageArgs portForwardPageArgs(const nlohmann::ordered_json& arguments);

// Root screen of a port-forward window: one PortForwardPage per peer, in the TCP or the RDP variant
// its first call asked for.
class DesktopPortForwardScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext* context, nlohmann::ordered_json params,
                             QWidget* parent = nullptr);
};
