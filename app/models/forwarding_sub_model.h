#pragma once

#include "models/platform_model.h"

#include <QObject>
#include <QString>

// Base of the sub-models that keep no state of their own yet: every call routed to one is announced
// through `forwarded` (method name and event), so the routing is observable and nothing is silently
// lost.
class ForwardingSubModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void forwarded(const QString& method, const GlobalEvent& event);
    void changed();

protected:
    void forward(const QString& method, const GlobalEvent& event = {}) { emit forwarded(method, event); }
};
