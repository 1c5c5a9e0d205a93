/*
 * Checks the path from a link to a connection and what of it may be logged. A link is parsed,
 * turned into command-line arguments by urlLinkToCmdArgs, and such arguments are read into a
 * request by parseConnectArgs. The log tests then feed links and arguments holding passwords or
 * codes through linkForLog, launchArgsForLog and qvLog and look for what is left.
 */
#include "common/links.h"

#include "desktop/app_start.h"
#include "qv_log.h"

#include <gtest/gtest.h>

namespace {
// Gives nullopt both for a link that does not parse and for one that parses but has no command
// line.
std::optional<QStringList> argsOf(const QString& link) {
    const auto parsed = ParsedLink::parse(link);
    if (!parsed) return std::nullopt;
    return urlLinkToCmdArgs(*parsed);
}

// In expected, nullopt means the link yields no command line, while an empty list is a valid
// result without arguments.
struct LinkCase {
    const char* name;
    QString link;
    std::optional<QStringList> expected;
};
} // namespace

TEST(UrlLinkToCmdArgs, LinkFormsBecomeCommandLines) {
    using L = QStringList;
    // The link's key is joined to the peer, giving "123?key=k1", whereas password, relay and
    // switch_uuid become flags of their own. Query names match in any letter case, but values and
    // peer ids keep theirs.
    const std::vector<LinkCase> cases = {
        {"bare link brings the window up", u"kestrune://"_qs, L{}},
        {"slash only", u"kestrune:///"_qs, L{}},
        {"new connection", u"kestrune://connection/new/123456789"_qs, L{u"--connect"_qs, u"123456789"_qs}},
        {"new connection with password and relay", u"kestrune://connection/new/123456789?password=x&relay"_qs,
         L{u"--connect"_qs, u"123456789"_qs, u"--password"_qs, u"x"_qs, u"--relay"_qs}},
        {"config", u"kestrune://config/abc"_qs, std::nullopt},
        {"password", u"kestrune://password/abc"_qs, std::nullopt},
        {"peer as authority", u"kestrune://123456789"_qs, L{u"--connect"_qs, u"123456789"_qs}},
        {"peer with /r", u"kestrune://123456789/r"_qs, L{u"--connect"_qs, u"123456789/r"_qs}},
        {"peer with /r@server", u"kestrune://123456789/r@host"_qs,
         L{u"--connect"_qs, u"123456789/r@host"_qs}},
        {"peer with other path", u"kestrune://123456789/abc"_qs, std::nullopt},
        {"short authority", u"kestrune://ab"_qs, std::nullopt},
        {"file transfer", u"kestrune://file-transfer/123456789"_qs,
         L{u"--file-transfer"_qs, u"123456789"_qs}},
        {"file transfer without peer", u"kestrune://file-transfer/"_qs, std::nullopt},
        {"terminal admin", u"kestrune://terminal-admin/5"_qs, L{u"--terminal-admin"_qs, u"5"_qs}},
        {"key and switch uuid", u"kestrune://connect/123?KEY=k1&switch_uuid=s"_qs,
         L{u"--connect"_qs, u"123?key=k1"_qs, u"--switch_uuid"_qs, u"s"_qs}},
        {"password key in any case, value decoded", u"kestrune://play/77?PassWord=a%20b%2Bc"_qs,
         L{u"--play"_qs, u"77"_qs, u"--password"_qs, u"a b+c"_qs}},
        {"letter case of the peer kept", u"kestrune://MyPeer"_qs, L{u"--connect"_qs, u"MyPeer"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argsOf(c.link), c.expected) << c.name;
    // These call parse directly because argsOf could not show which step refused the link. A blank
    // in the authority and the broken escape %zz must both fail in parsing.
    EXPECT_FALSE(ParsedLink::parse(u"kestrune://12 3"_qs));
    EXPECT_FALSE(ParsedLink::parse(u"kestrune://123?password=%zz"_qs));
}

TEST(ParseConnectArgs, CommandLineTable) {
    auto request = parseConnectArgs({u"--connect"_qs, u"123"_qs, u"--password"_qs, u"pw"_qs});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, UriLinkType::remoteDesktop);
    EXPECT_EQ(request->peerId, u"123"_qs);
    EXPECT_EQ(request->password, u"pw"_qs);
    EXPECT_FALSE(request->forceRelay);

    // --relay takes no value, so the --switch_uuid after it must still be read as a flag with its
    // own value u1.
    request = parseConnectArgs({u"--play"_qs, u"9"_qs, u"--relay"_qs, u"--switch_uuid"_qs, u"u1"_qs});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, UriLinkType::remoteDesktop);
    EXPECT_EQ(request->forceRelay, true);
    EXPECT_EQ(request->switchUuid, u"u1"_qs);

    // The last kind flag wins, kind and peer.
    request = parseConnectArgs({u"--file-transfer"_qs, u"111"_qs, u"--connect"_qs, u"222"_qs});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, UriLinkType::remoteDesktop);
    EXPECT_EQ(request->peerId, u"222"_qs);

    const std::vector<std::pair<QString, UriLinkType>> kinds = {
        {u"--file-transfer"_qs, UriLinkType::fileTransfer}, {u"--view-camera"_qs, UriLinkType::viewCamera},
        {u"--port-forward"_qs, UriLinkType::portForward},   {u"--rdp"_qs, UriLinkType::rdp},
        {u"--terminal"_qs, UriLinkType::terminal},          {u"--terminal-admin"_qs, UriLinkType::terminal},
    };
    for (const auto& [flag, kind] : kinds) {
        // The leading "x" is no known flag and must be passed over without hiding the flag behind
        // it.
        request = parseConnectArgs({u"x"_qs, flag, u"5"_qs});
        ASSERT_TRUE(request) << flag.toStdString();
        EXPECT_EQ(request->kind, kind) << flag.toStdString();
        // Both terminal flags give the same kind, so terminalAdmin alone tells them apart.
        EXPECT_EQ(request->terminalAdmin, flag == u"--terminal-admin") << flag.toStdString();
    }
    // An admin flag followed by a plain terminal flag is no longer elevated.
    request = parseConnectArgs({u"--terminal-admin"_qs, u"5"_qs, u"--terminal"_qs, u"6"_qs});
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->terminalAdmin);

    // A password without a kind flag names no peer, so there is no request.
    EXPECT_FALSE(parseConnectArgs({u"--password"_qs, u"pw"_qs}));
    EXPECT_FALSE(parseConnectArgs({}));
    EXPECT_FALSE(parseConnectArgs({u"--connect"_qs})); // value missing
    // A --password at the very end has no value; the request stands and its password stays unset.
    request = parseConnectArgs({u"--connect"_qs, u"1"_qs, u"--password"_qs});
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->password);
}

TEST(LinksForLog, APasswordTheReaderFindsIsNeverLogged) {
    // Each link spells its password in a way a plain search for "?password=" could miss, yet the
    // parser must still find it: %77 is "w" and %70 is "p", so both escaped keys read as
    // "password".
    const QString links[] = {
        u"kestrune://1234&b=c?pass%77ord=secret1"_qs,      // "&" before "?"
        u"kestrune://connection/1?%70assword=secret2"_qs,  // encoded key
        u"kestrune://1?PASSWORD=]secret3&x=1"_qs,          // value starting with "]"
        u"kestrune://1?a=b&password=secret4&password=secret5"_qs,
    };
    for (const auto& link : links) {
        // Names the link in the message of a failing check.
        SCOPED_TRACE(link.toStdString());
        const auto parsed = ParsedLink::parse(link);
        ASSERT_TRUE(parsed);
        const auto password = parsed->queryValue(u"password"_qs);
        // Makes sure the parser really finds a secret in this link; otherwise its absence from the
        // log would prove nothing.
        ASSERT_TRUE(password && password->contains(u"secret"_qs));
        QvLogCapture log;
        qvLog(u"A uri was received: "_qs + linkForLog(link));
        qvLog(u"launch args: "_qs + launchArgsForLog({link, u"--password"_qs, u"pw with spaces"_qs}));
        // The link goes in unprepared here, so qvLog itself has to remove the password.
        qvLog(u"raw: "_qs + link);
        EXPECT_FALSE(log.contains(u"secret"_qs)) << log.text().toStdString();
        // The password argument has several words, and a cut at the first blank would leave
        // "spaces" in the log.
        EXPECT_FALSE(log.contains(u"spaces"_qs));
    }
}

// The password road holds its secret in the path; an authorisation code in a query is a secret,
// an error's code is not; outside text in a link stays on its line.
TEST(LinksForLog, ThePasswordRoadAndCodesAreReadAsTheReaderReadsThem) {
    // Here the secret is the path itself, so everything after the slash goes; the next case shows
    // that a query behind it is kept.
    EXPECT_EQ(linkForLog(u"kestrune://password/secret6"_qs), u"kestrune://password/"_qs);
    EXPECT_EQ(linkForLog(u"kestrune://password/secret7?relay"_qs), u"kestrune://password/?relay"_qs);
    EXPECT_EQ(linkForLog(u"kestrune://1?code=secret8"_qs), u"kestrune://1?code="_qs);
    // The line break is written as a backslash and an n, so a link cannot begin a log line of its
    // own.
    EXPECT_EQ(linkForLog(u"kestrune://1\n2"_qs), u"kestrune://1\\n2"_qs);
    QvLogCapture log;
    qvLog(u"launch args: "_qs + launchArgsForLog({u"kestrune://password/secret9"_qs}));
    qvLog(u"https://server/api/oidc/auth-query?code=secret10&id=1"_qs);
    // Names that merely end in "Code" count as well when they are keys in JSON text.
    qvLog(u"login: {\"verificationCode\": \"secret11\", \"tfaCode\": \"secret12\"}"_qs);
    // A number after "code" in an error message has to stay readable, as must the E_QUOTA text in
    // the next line.
    qvLog(u"session stream failed: CoreFailure(code: 404, message: none)"_qs);
    qvLog(u"account error: {\"code\": \"E_QUOTA\", \"error\": \"full\"}"_qs);
    EXPECT_FALSE(log.contains(u"secret"_qs)) << log.text().toStdString();
    EXPECT_TRUE(log.contains(u"code: 404"_qs)) << log.text().toStdString();
    EXPECT_TRUE(log.contains(u"\"code\": \"E_QUOTA\""_qs)) << log.text().toStdString();
}

TEST(LinksForLog, PasswordsNeverReachTheLog) {
    // Only the value is removed: the key keeps its escaped spelling and the relay parameter after
    // it survives.
    EXPECT_EQ(linkForLog(u"kestrune://123?Pass%77ord=secret1&relay"_qs),
              u"kestrune://123?Pass%77ord=&relay"_qs);
    // The argument after --password is left out entirely, while the flag stays to show that one
    // was given.
    EXPECT_EQ(launchArgsForLog({u"--connect"_qs, u"1"_qs, u"--password"_qs, u"secret2"_qs}),
              u"[--connect, 1, --password]"_qs);
    QvLogCapture log;
    // The password sits inside a link that is itself an argument, so launchArgsForLog must treat
    // links too, not just the value after --password.
    qvLog(u"launch args: "_qs + launchArgsForLog({u"kestrune://1?password=secret3"_qs}));
    EXPECT_FALSE(log.contains(u"secret3"_qs));
}
