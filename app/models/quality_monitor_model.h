#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// Connection quality figures and the session's recording state; filled in by later work.
class QualityMonitorModel : public PendingSubModel {
public:
    explicit QualityMonitorModel(FFI* parent) : _parent(parent) {}
    void updateQualityStatus(const GlobalEvent& event) {
        forward(QStringLiteral("updateQualityStatus"), event);
    }

private:
    QPointer<FFI> _parent;
};

class RecordingModel : public PendingSubModel {
public:
    explicit RecordingModel(FFI* parent) : _parent(parent) {}
    void updateStatus(bool on) { forward(QStringLiteral("updateStatus"), on); }

private:
    QPointer<FFI> _parent;
};
