#include "utils/ip_literal.h"

#include <QString>

#include <gtest/gtest.h>

// What the system's address parser reads as an address: the forms the host fields of the connection
// and port-forward pages accept beside host names.
TEST(IpLiteral, ReadsWhatTheSystemsAddressParserReads) {
    struct Row {
        const char16_t* text;
        IpLiteral expected;
    };
    const Row rows[] = {
        {u"192.168.1.20", IpLiteral::ipv4},
        {u"255.255.255.255", IpLiteral::ipv4},
        {u"127.1", IpLiteral::ipv4}, // the short forms
        {u"4294967295", IpLiteral::ipv4},
        {u"0x7f.0.0.1", IpLiteral::ipv4},   // hexadecimal
        {u"010.0.0.1", IpLiteral::ipv4},    // octal
        {u"  10.0.0.1\t", IpLiteral::ipv4}, // white space around
        {u"1.2.3.256", IpLiteral::none},
        {u"4294967296", IpLiteral::none},
        {u"1.2.3.4.", IpLiteral::none},
        {u"1.2.3.4 x", IpLiteral::none},  // inet_aton alone would take it
        {u"1.2.3.4:80", IpLiteral::none}, // a port is the caller's
        {u"::1", IpLiteral::ipv6},
        {u"::", IpLiteral::ipv6},
        {u"1:2:3:4:5:6:7:8", IpLiteral::ipv6},
        {u"::FFFF:127.0.0.1", IpLiteral::ipv6},
        {u"fe80::1%eth0", IpLiteral::ipv6}, // a zone
        {u"fe80::1%", IpLiteral::ipv6},
        {u" ::1 ", IpLiteral::ipv6},
        {u"fe80::1%eth0%x", IpLiteral::none},
        {u"1::2::3", IpLiteral::none},
        {u"1:2:3:4:5:6:7:8:9", IpLiteral::none},
        {u"12345::", IpLiteral::none},
        {u"::1.2.3", IpLiteral::none},
        {u"[::1]", IpLiteral::none}, // brackets are the caller's
        {u"", IpLiteral::none},
        {u"   ", IpLiteral::none},
        {u"example.com", IpLiteral::none},
        {u"١.٢.٣.٤", IpLiteral::none}, // digits of another script
    };
    for (const auto& row : rows)
        EXPECT_EQ(ipLiteralOf(QString::fromUtf16(row.text)), row.expected)
            << QString::fromUtf16(row.text).toStdString();
    for (const QString& address : {QStringLiteral("::1"), QStringLiteral("10.0.0.1")})
        EXPECT_EQ(ipLiteralOf(address + QChar(0) + QStringLiteral("x")), IpLiteral::none) << address.toStdString();
}
