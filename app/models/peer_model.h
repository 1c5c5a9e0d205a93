#pragma once

#include "models/pending_sub_model.h"

// A peer list filled by the global event of its load name; filled in by the peer-list work.
class Peers : public PendingSubModel {
public:
    Peers(QString loadEvent, QString debugName)
        : _loadEvent(std::move(loadEvent)), _debugName(std::move(debugName)) {}
    const QString& loadEvent() const { return _loadEvent; }
    const QString& debugName() const { return _debugName; }

private:
    QString _loadEvent;
    QString _debugName;
};
