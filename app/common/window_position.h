#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class TopLevelWindow;
class WindowContext;
class WindowFrameSaveDebouncer;

// Saving and restoring window frames against the core's option stores. The main window is driven
// through the main-window manager, session windows through the multi-window layer by window id.
// Frames are kept per window kind (local UI option "wm_<Kind>") and, for remote-desktop and camera
// windows, per peer under the same key.

// Records the frame of window `windowId` (none for the main window) and saves it a second after the
// last change; `flush` saves at once (on close) and completes once the frame is stored. A session
// window is saved with its own full-screen flag, also when another window saves it. Errors of the
// window layers and of the core reach the caller.
QCoro::Task<> saveWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                 bool flush = false);

// Restores the saved frame of a window kind (the peer's own frame first), keeping it on a visible
// screen; full screen and maximise follow 300 ms later for session windows. True when the main window
// was handled or nothing was saved; false when restoring is off, a session window lacks its id, or a
// session window was restored. A session window id without a window throws, as do the window layers'
// and the core's failures.
QCoro::Task<bool> restoreWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                        QString peerId = {}, std::optional<int> display = {});

// The option key of a window kind's frame in this edition, e.g. "wm_Main".
QString windowFrameKey(WindowContext* context, WindowType type);

// The save debouncer (1 s) of one window saved through `context`, created on first use. Tests may
// put a shorter one into the registry first, tagged "<type name>/<window id>".
WindowFrameSaveDebouncer& saveWindowDebounce(WindowContext* context, WindowType type,
                                             std::optional<int> windowId);

// Shrinks and moves a window as little as needed to lie within the work area of its screen, so that
// its tab bar and close button are never off screen.
void fitWindowToScreen(TopLevelWindow& window);
