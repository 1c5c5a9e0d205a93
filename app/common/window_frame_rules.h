#pragma once

#include "consts.h"
#include "last_window_position.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The decisions of saving and restoring window frames, over plain geometry. The code that talks to
// windows and option stores asks these and applies the answer.

// "wm_", then "incoming_" or "outgoing_" in a one-way edition.
QString windowFramePrefix(bool isIncomingOnly, bool isOutgoingOnly);
// The option key of a window kind's frame, e.g. "wm_Main".
QString windowFrameKey(const QString& prefix, WindowType type);

// The frame to store. A maximised or full-screen window keeps the normal frame stored before
// (`stored`), so restoring it later and un-maximising lands where the user left it; `liveFrame` is
// used only for a normal window. Null (and logged) when the position is absurd.
std::optional<LastWindowPosition> frameToSave(const std::optional<LastWindowPosition>& stored,
                                              const QRectF& liveFrame, bool isMaximized, bool isFullscreen);

// The frame stored for one peer of a session window that was saved as `frame`: a normal window stores
// the frame itself; under a maximised or full-screen window each peer keeps its own normal size and
// offset, falling back to the frame's.
LastWindowPosition peerFrameToSave(const std::optional<LastWindowPosition>& peerStored,
                                   const LastWindowPosition& frame);

// A new session window (and each window showing one more of a peer's displays) opens 56 px further
// right and down, so that windows do not hide each other. Unknown offsets stay unknown.
LastWindowPosition shiftedForNewWindow(LastWindowPosition frame, int windowId, std::optional<int> display);

struct RestoredWindowFrame {
    QSizeF size;
    std::optional<QPointF> offset; // none: centre the window
    bool isMaximized = false;
    bool isFullscreen = false;
};

// The frame to apply on restore: absurd or missing sizes fall back to 1280 x 720, and an offset is
// kept only when the frame overlaps the work area of some screen (`visibleFrames`) by at least
// 10 x 10 px. Without any screen known, a rough desktop box stands in.
RestoredWindowFrame restoredWindowFrame(const LastWindowPosition& saved, const QList<QRectF>& visibleFrames);

// `frame` made to fit `workArea`: no larger than it, and moved the least way that puts it inside.
QRectF fittedInto(const QRectF& frame, const QRectF& workArea);
