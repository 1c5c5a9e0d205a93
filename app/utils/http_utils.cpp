#include "http_utils.h"

QString decode_http_response(const QByteArray& body) {
    return QString::fromUtf8(body);
}
