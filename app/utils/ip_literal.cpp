#include "utils/ip_literal.h"

#include <QString>

#include <arpa/inet.h>

IpLiteral ipLiteralOf(QStringView text) {
    // Inner runs of white space count as one space, as the address parser the program used before read them.
    const QString address = text.toString().simplified();
    // The system's parser stops at a NUL and would take what comes before it.
    if (address.isEmpty() || address.contains(QChar(0))) return IpLiteral::none;
    if (address.contains(u':')) {
        const qsizetype percent = address.indexOf(u'%');
        if (percent >= 0 && address.indexOf(u'%', percent + 1) >= 0) return IpLiteral::none;
        const QByteArray bare = address.left(percent).toLatin1();
        in6_addr parsed{};
        return inet_pton(AF_INET6, bare.constData(), &parsed) == 1 ? IpLiteral::ipv6 : IpLiteral::none;
    }
    // inet_aton stops at white space and takes whatever follows it: none may be left.
    if (address.contains(u' ')) return IpLiteral::none;
    const QByteArray latin = address.toLatin1();
    in_addr parsed{};
    return inet_aton(latin.constData(), &parsed) != 0 ? IpLiteral::ipv4 : IpLiteral::none;
}
