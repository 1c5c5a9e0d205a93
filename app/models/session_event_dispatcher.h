#pragma once

#include "models/platform_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>

class FfiModel;

// Applies a session event (a decoded JSON map) by its "name": the first row of a fixed table
// whose name matches runs; an unknown name is only logged. Bound to one FfiModel, session id and
// peer id; serves both a session's stream and the window's fallback for global events. Rows that
// go through the owning FFI do nothing once it is gone.
class SessionEventDispatcher {
public:
    SessionEventDispatcher(std::shared_ptr<FfiModel> model, QUuid sessionId, QString peerId);

    // Completes when the row's handler completes.
    QCoro::Task<> operator()(GlobalEvent event) const;

    // The names of the rows, in dispatch order.
    static QStringList names();

private:
    std::shared_ptr<FfiModel> _model;
    QUuid _sessionId;
    QString _peerId;
};
