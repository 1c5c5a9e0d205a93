#pragma once

#include <QByteArray>
#include <QString>

// The body of an account-server reply as text; malformed UTF-8 becomes replacement characters.
QString decode_http_response(const QByteArray& body);
