#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class WindowContext;

// This computer's screens as rectangles of the virtual desktop, and the placement of session windows
// on them.

// On Wayland the screens the window layer sees (asked of the main window from a session window),
// elsewhere the core's display list. Unreadable entries end the list (logged).
QCoro::Task<QList<QRectF>> getScreenRectList(WindowContext* context);

// Moves this session window onto `screenRect` and makes it full screen 300 ms later; nothing for no
// rectangle, and nothing when the window is already full screen on that screen. A window full screen
// on another screen leaves full screen first, so that it really moves.
QCoro::Task<> tryMoveToScreenAndSetFullscreen(WindowContext* context, std::optional<QRectF> screenRect);

// Frames a remote-desktop or camera window that receives a new connection: onto the chosen screen in
// full screen, or, for a window that had no tab before, at the peer's saved frame.
QCoro::Task<> setNewConnectWindowFrame(WindowContext* context, int windowId, QString peerId,
                                       int preSessionCount, WindowType type, std::optional<int> display = {},
                                       std::optional<QRectF> screenRect = {});

// Switches resizing of the window held by the main-window manager.
void setResizable(WindowContext* context, bool resizable);
