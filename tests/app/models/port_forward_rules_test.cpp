// The port-forward rules as the page reads and checks them.
#include "models/port_forward_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(PortForwardRulesTest, StoredListIsReadInOrderAndBadRecordsFail) {
    // The second record has a fourth element, "x", and still reads as a rule: the first three
    // elements count, and what follows them is ignored, as is the sibling "info" key.
    EXPECT_EQ(parsePortForwards(uR"({"info":{},"port_forwards":[[3389,"localhost",3389],[8080,"db.lan",5432,"x"]]})"_qs),
              (QList<PortForwardRule>{{3389, u"localhost"_qs, 3389}, {8080, u"db.lan"_qs, 5432}}));
    // An empty list is a valid answer; a missing "port_forwards" key is not, as the next inputs
    // show.
    EXPECT_TRUE(parsePortForwards(uR"({"port_forwards":[]})"_qs).isEmpty());
    // Each input throws instead of giving an empty list: a top level that is no object, text that
    // is no JSON, a missing key, an object in place of the list, a record of two elements, a port
    // given as a string and a host given as a number.
    for (const auto* bad : {u"[]", u"not json", uR"({"info":{}})", uR"({"port_forwards":{}})",
                            uR"({"port_forwards":[[80,"h"]]})", uR"({"port_forwards":[["80","h",80]]})",
                            uR"({"port_forwards":[[80,1,80]]})"})
        EXPECT_ANY_THROW(parsePortForwards(QString::fromUtf16(bad))) << QString::fromUtf16(bad).toStdString();
}

TEST(PortForwardRulesTest, PortFieldKeepsOnlyWholeNumbersUpTo65535WithoutLeadingZeros) {
    // The empty text and "0" pass although neither is a usable port: this check only guards the
    // text being typed, and checkNewPortForward refuses both later.
    for (const auto* kept : {u"", u"0", u"8", u"80", u"8080", u"65535", u"59999"})
        EXPECT_TRUE(isPortFieldText(QString::fromUtf16(kept))) << QString::fromUtf16(kept).toStdString();
    // "0" alone passes above, but "00" and "01" fail for their leading zero, and 65536 is the
    // first number past the range.
    for (const auto* emptied : {u"65536", u"01", u"00", u"99999", u"-1", u"8a", u" 80", u"+80"})
        EXPECT_FALSE(isPortFieldText(QString::fromUtf16(emptied))) << QString::fromUtf16(emptied).toStdString();
}

TEST(PortForwardRulesTest, NewRuleIsCheckedBeforeItReachesTheCore) {
    // Holds local port 9000, which the last row of the table collides with.
    const QList<PortForwardRule> existing{{9000, u"localhost"_qs, 22}};
    struct Row {
        const char16_t* local;
        const char16_t* host;
        const char16_t* remote;
        std::optional<PortForwardRule> rule;
        const char16_t* error;
    };
    // An empty host becomes localhost, while a host of blanks only is an error; blanks around a
    // good host are trimmed. The errors keep their %1 unfilled, so the expected texts do too.
    const Row rows[] = {
        {u"8080", u"", u"80", PortForwardRule{8080, u"localhost"_qs, 80}, u""},
        {u"8080", u"  db.example.com ", u"5432", PortForwardRule{8080, u"db.example.com"_qs, 5432}, u""},
        {u"65535", u"192.168.1.20", u"1", PortForwardRule{65535, u"192.168.1.20"_qs, 1}, u""},
        {u"2222", u"[::1]", u"22", PortForwardRule{2222, u"[::1]"_qs, 22}, u""},
        {u"2222", u"bücher.example", u"22", PortForwardRule{2222, u"bücher.example"_qs, 22}, u""},
        {u"", u"", u"80", std::nullopt, u"The local port must be a number from 1 to 65535"},
        {u"0", u"", u"80", std::nullopt, u"The local port must be a number from 1 to 65535"},
        {u"8080", u"", u"", std::nullopt, u"The remote port must be a number from 1 to 65535"},
        {u"8080", u"", u"0", std::nullopt, u"The remote port must be a number from 1 to 65535"},
        {u"8080", u"   ", u"80", std::nullopt, u"Enter a host name or address"},
        {u"8080", u"bad host", u"80", std::nullopt, u"Invalid host name or address: %1"},
        {u"8080", u"a..b", u"80", std::nullopt, u"Invalid host name or address: %1"},
        {u"8080", u"host/path", u"80", std::nullopt, u"Invalid host name or address: %1"},
        {u"8080", u"-start.example", u"80", std::nullopt, u"Invalid host name or address: %1"},
        {u"9000", u"", u"80", std::nullopt, u"Local port %1 is already forwarded"},
    };
    for (const auto& row : rows) {
        const auto check = checkNewPortForward(QString::fromUtf16(row.local), QString::fromUtf16(row.host),
                                               QString::fromUtf16(row.remote), existing);
        SCOPED_TRACE(QString::fromUtf16(row.host).toStdString() + " " + QString::fromUtf16(row.local).toStdString());
        EXPECT_EQ(check.rule, row.rule);
        EXPECT_EQ(check.error, QString::fromUtf16(row.error));
    }
    EXPECT_FALSE(isValidForwardHost(QString(254, u'a')));
    EXPECT_FALSE(isValidForwardHost(u"a\nb"_qs));
}

} // namespace
