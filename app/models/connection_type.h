#pragma once

#include "observable.h"

#include <QString>

// How a session to a peer is connected, as the tab shows it; each text is kInvalidValue until known.
class ConnectionType {
public:
    static inline const QString kInvalidValue = QStringLiteral("InvalidValueStr");

    Observable<QString> secure{kInvalidValue}; // "secure" or "insecure"
    Observable<QString> direct{kInvalidValue}; // "" when direct, "_relay" when relayed
    Observable<QString> streamType{kInvalidValue};

    bool isValid() const {
        return secure.value() != kInvalidValue && direct.value() != kInvalidValue &&
               streamType.value() != kInvalidValue;
    }
};
