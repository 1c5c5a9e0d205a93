#pragma once

#include "models/pending_sub_model.h"

#include <QPointF>
#include <QPointer>

class FFI;

// The remote cursor: position, shapes and native cursors; filled in by later work.
class CursorModel : public PendingSubModel {
public:
    explicit CursorModel(FFI* parent) : _parent(parent) {}

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    // The remote cursor relative to the current display's origin.
    QPointF positionInDisplay() const { return {}; }
    void clear() { forward(QStringLiteral("clear")); }
    void handleCursorId(const GlobalEvent& event) { forward(QStringLiteral("handleCursorId"), event); }
    void updateCursorPosition(const GlobalEvent& event) {
        forward(QStringLiteral("updateCursorPosition"), event);
    }
    void handleCursorData(const GlobalEvent& item) { forward(QStringLiteral("handleCursorData"), item); }

private:
    QPointer<FFI> _parent;
    QString _peerId;
};
