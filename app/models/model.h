#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The session object: one core session, named by its id for life. Its sub-models (image, cursor,
// canvas, input, server, address book, ...) are added by the session and account subsystems.
class FFI {
public:
    // Without an id it draws a random one.
    explicit FFI(std::optional<QUuid> sessionId = std::nullopt)
        : _sessionId(sessionId.value_or(QUuid::createUuid())) {}

    const QUuid& sessionId() const { return _sessionId; }

private:
    QUuid _sessionId;
};
