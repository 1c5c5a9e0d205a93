#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// Placement and scale of the remote image in the view; filled in by later work.
class CanvasModel : public PendingSubModel {
public:
    explicit CanvasModel(FFI* parent) : _parent(parent) {}

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    double x() const { return 0.0; }
    double y() const { return 0.0; }
    double scale() const { return 1.0; }
    void clear() { forward(QStringLiteral("clear")); }

private:
    QPointer<FFI> _parent;
    QString _peerId;
};
