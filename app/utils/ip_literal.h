#pragma once

#include <QStringView>

// Which IP address a text spells, read as the system's address parser reads it: IPv4 in every form
// inet_aton takes (127.1, 0x7f.0.0.1, 010.0.0.1), IPv6 with an optional zone after '%'
// (fe80::1%eth0), white space around it ignored. No brackets and no port: those are the caller's.
enum class IpLiteral { none, ipv4, ipv6 };
IpLiteral ipLiteralOf(QStringView text);
