#pragma once

#include "models/platform_model.h"

#include <QObject>
#include <QString>

// Base of the session's sub-models whose behaviour later work fills in. Until then every call the
// session routes to one is announced through `forwarded` (method name and event), so the routing
// is observable and nothing is silently lost.
class PendingSubModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void forwarded(const QString& method, const GlobalEvent& event);
    void changed();

protected:
    void forward(const QString& method, const GlobalEvent& event = {}) { emit forwarded(method, event); }
};
