#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// The connection manager's model of this computer's service and incoming clients; its client
// events are filled in by the connection manager's work.
class ServerModel : public PendingSubModel {
public:
    explicit ServerModel(FFI* parent) : _parent(parent) {}

    bool showElevation() const { return _showElevation; }
    void setShowElevation(bool on) {
        if (_showElevation == on) return;
        _showElevation = on;
        emit changed();
    }
    void addConnection(const GlobalEvent& event) { forward(QStringLiteral("addConnection"), event); }
    void onClientRemove(const GlobalEvent& event) { forward(QStringLiteral("onClientRemove"), event); }
    void updateVoiceCallState(const GlobalEvent& event) {
        forward(QStringLiteral("updateVoiceCallState"), event);
    }

private:
    QPointer<FFI> _parent;
    bool _showElevation = false;
};
