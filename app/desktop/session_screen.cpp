/*
 * Picks the screen widget for a session window from its window type and hands that widget the
 * window's arguments. A single branch runs per call, so the by-value argument map is moved into
 * one screen and never copied here.
 */
#include "desktop/session_screen.h"

#include "desktop/screen/desktop_file_transfer_screen.h"
#include "desktop/screen/desktop_port_forward_screen.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "desktop/screen/desktop_view_camera_screen.h"

QWidget* createSessionScreen(WindowContext* context, WindowType type, nlohmann::ordered_json argument,
                             QWidget* parent) {
    switch (type) {
    case WindowType::RemoteDesktop:
        return new DesktopRemoteScreen(context, std::move(argument), parent);
    case WindowType::FileTransfer:
        return new DesktopFileTransferScreen(context, std::move(argument), parent);
    case WindowType::ViewCamera:
        return new DesktopViewCameraScreen(context, std::move(argument), parent);
    case WindowType::PortForward:
        return new DesktopPortForwardScreen(context, std::move(argument), parent);
    case WindowType::Terminal:
        return new DesktopTerminalScreen(context, std::move(argument), parent);
    // These types have no session screen and end in the nullptr below, so callers must check the
    // result. Listing them instead of using a default lets the compiler warn when a new type is
    // left out.
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return nullptr;
}
