#pragma once

#include <QMargins>
#include <QSize>
#include <QString>
#include <Qt>

#include <array>

#include <optional>

// The kind of a window; its index is the "type" of a session window's argument map and its member
// name appears in window-frame keys.
enum class WindowType {
    Main = 0,
    RemoteDesktop = 1,
    FileTransfer = 2,
    ViewCamera = 3,
    PortForward = 4,
    Terminal = 5,
    Unknown = 6
};

// Any index outside 0..5 is Unknown.
WindowType windowTypeFromIndex(int index);
int windowTypeIndex(WindowType type);
QString windowTypeName(WindowType type); // "Main", "RemoteDesktop", ...

// The role of the current window; members are only compared, never stored or sent.
enum class DesktopType { main, cm, remote, fileTransfer, viewCamera, portForward, terminal };

// Facts of this build: the product is the Windows desktop program.
inline constexpr bool isWindows = true;
inline constexpr bool isDesktop = true;
inline constexpr bool isLinux = false;
inline constexpr bool isMacOS = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isMobile = false;
inline constexpr bool isWeb = false;
inline constexpr bool isWebDesktop = false;

// The edition this module was linked as (the module's sources are shared by both editions).
bool isSupportEdition();

// Step by which each new session window, and each window showing one more display, moves right and down.
inline constexpr double kNewWindowOffset = 56.0;

// Window chrome shared by all windows.
inline constexpr QMargins kDragToResizeAreaPadding{};
// Only the top edges get our own drag-to-resize area; the system frame serves the others.
inline constexpr std::array<Qt::Edges, 3> windowManagerEnableResizeEdges = {
    Qt::TopEdge | Qt::LeftEdge, Qt::Edges(Qt::TopEdge), Qt::TopEdge | Qt::RightEdge};
inline constexpr std::array<Qt::Edges, 3> subWindowManagerEnableResizeEdges = windowManagerEnableResizeEdges;

// Window sizes of the incoming-only edition. The home pane starts at imcomingOnlyHomeSize and is
// measured again whenever it lays out (StateGlobal::incomingOnlyHomeSize); the window around it adds
// room for the title bar and the frame.
inline constexpr QSize imcomingOnlyHomeSize{280, 300};
inline constexpr QSize kIncomingOnlyHomeFrame{11, 38};
inline constexpr QSize getIncomingOnlyHomeSize(QSize homeSize) {
    return homeSize + kIncomingOnlyHomeFrame;
}
inline constexpr QSize getIncomingOnlySettingsSize() {
    return {768, 600};
}

// Which pane of the file manager the mouse is over.
enum class MouseFocusScope { local, remote, none };
