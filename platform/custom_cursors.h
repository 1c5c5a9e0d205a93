#pragma once

#include "platform_export.h"

#include <QCursor>
#include <QHash>
#include <QObject>

#include <optional>

class QWidget;

// Cursor images registered under a name (a session's cursor keys), and the system cursors.
class KESTRUNE_PLATFORM_EXPORT CustomCursors : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `bgra` holds width x height pixels of 4 bytes (blue, green, red, alpha). Returns false, and
    // registers nothing, when the sizes and the buffer do not match or the hot spot lies outside.
    bool registerCursor(const QString& name, const QByteArray& bgra, int width, int height, QPoint hotSpot);
    void deleteCursor(const QString& name);
    bool contains(const QString& name) const { return _cursors.contains(name); }
    std::optional<QCursor> cursor(const QString& name) const;

    // Shows the named cursor over `target`; false when the name is unknown (the cursor stays).
    bool setCursor(QWidget* target, const QString& name) const;
    static void setSystemCursor(QWidget* target, Qt::CursorShape shape);

private:
    QHash<QString, QCursor> _cursors;
};
