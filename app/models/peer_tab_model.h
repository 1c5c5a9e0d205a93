#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// The peer tabs of the main window; filled in by the peer-list work.
class PeerTabModel : public PendingSubModel {
public:
    explicit PeerTabModel(FFI* parent) : _parent(parent) {}

private:
    QPointer<FFI> _parent;
};
