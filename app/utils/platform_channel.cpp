/*
 * Packs a cursor offset into a named method call on the engine and reduces the reply to a bool.
 */
#include "utils/platform_channel.h"

#include "engine.h"

#include <QVariantMap>

QCoro::Task<bool> QvPlatformChannel::bumpMouse(int dx, int dy) {
    const QString channel = QString::fromLatin1(kChannelName);
    const QString method = QStringLiteral("bumpMouse");
    const QVariantMap arguments{{QStringLiteral("dx"), dx}, {QStringLiteral("dy"), dy}};
    const auto reply = co_await _engine->invokeMethod(channel, method, arguments);
    // An invalid or null reply counts as false.
    co_return reply.value.isValid() && !reply.value.isNull() && reply.value.toBool();
}
