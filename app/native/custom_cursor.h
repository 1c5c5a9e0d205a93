#pragma once

#include <QCursor>
#include <QString>

#include <optional>

class CursorModel;
struct CursorData;

// The local mouse cursor for a remote cursor shape. `key` names the registered cursor shown;
// empty (and no cursor) leaves the choice to whatever lies underneath.
struct NativeCursor {
    QString key;
    std::optional<QCursor> cursor;
};

// The cursor for `data` at `scale`, registered with the window's cursor plugin under its own key
// the first time. Without data, or while a released shape is fetched again, the cursor shown last.
NativeCursor buildCursorOfCache(CursorModel& model, CursorData* data, double scale);
