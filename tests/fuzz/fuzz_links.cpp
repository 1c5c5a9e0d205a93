// Links and command lines: read as the program reads them, and logged as it logs them. Beyond
// not crashing, a password the reader finds must never reach the log.
#include "common/formatter/peer_id_check.h"
#include "common/links.h"
#include "desktop/app_start.h"
#include "fuzz_input.h"
#include "link_query.h"
#include "log_redaction.h"
#include "qv_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Every text the log would hold for this input, after the log's own redaction. A link is logged
// whole; a command line only as launch arguments or through the argument redaction, never one
// argument at a time (the value after "--password" means nothing on its own).
QStringList logged(const QStringList& arguments, bool isLink) {
    QStringList lines;
    if (isLink) lines << redactSecrets(linkForLog(arguments.value(0)));
    // Not the bare joined arguments: the program never logs them, and once joined no reader can tell
    // where a "--password" value with spaces ends.
    lines << redactSecrets(launchArgsForLog(arguments)) << redactSecrets(redactArguments(arguments).join(u' '));
    return lines;
}

// The input with every password value taken out: a password also found here is not a leak.
QStringList withoutPasswords(const QStringList& arguments) {
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        auto argument = arguments[i];
        const auto pairs = linkQueryPairs(argument);
        for (auto pair = pairs.crbegin(); pair != pairs.crend(); ++pair)
            if (decodeLinkQueryPart(QStringView(argument).mid(pair->keyStart, pair->keyLength)).toLower() ==
                u"password")
                argument.remove(pair->valueStart, pair->valueLength);
        out << argument;
        if (arguments[i] == u"--password") ++i;
    }
    return out;
}

void checkNotLogged(const QString& password, const QStringList& arguments, bool isLink) {
    // The mask and the launch arguments' own brackets and commas say nothing of a password, nor
    // does a password of one or two characters: those turn up by chance in any line of the log.
    if (password.size() < 3 || QStringLiteral("***").contains(password) || QStringLiteral("[], ").contains(password))
        return;
    // The log shows the arguments in brackets, each escaped: a password may be made of their edge
    // and a bracket, or of the escape of a control character in another argument ("a \\" in "a \x01").
    const auto rest = withoutPasswords(arguments);
    QStringList escaped;
    for (const auto& argument : rest)
        escaped << logText(argument);
    for (const auto& shown : {rest, escaped}) {
        const auto spaced = shown.join(u' ');
        const auto listed = shown.join(u", "_qs);
        for (const auto& form : {spaced, listed, shown.join(QString()), u'[' + spaced + u']', u'[' + listed + u']'})
            if (form.contains(password) || decodeLinkQueryPart(form).contains(password)) return;
    }
    for (const auto& line : logged(arguments, isLink)) {
        // The mask is the log's own text: a password it completes (such as "=*" from "key=***") is
        // not in the log.
        QString visible = line;
        visible.replace(u"***"_qs, QString(QChar(0xFFFF)));
        if (visible.contains(password)) {
            std::fprintf(stderr, "password %s reached the log: %s\n", qPrintable(password), qPrintable(line));
            std::abort();
        }
    }
}

// A peer ID that passes the ID field's rule holds nothing a title, the core or a log line could
// misread: no control or invisible character, nothing beyond ASCII, and a bounded length.
void checkPeerId(const QString& peerId) {
    if (peerTextProblem(peerId) != PeerTextProblem::none) return;
    bool bad = peerId.size() > kPeerTextMaxLength;
    for (const QChar c : peerId)
        bad = bad || (c.unicode() < 0x20 || c.unicode() > 0x7e);
    if (bad) {
        std::fprintf(stderr, "the ID check let through: %s\n", qPrintable(logText(peerId)));
        std::abort();
    }
}

// What logText made of a text is one line of bounded length.
void checkOneLine(const QString& line, qsizetype bound) {
    bool bad = line.size() > bound;
    for (const QChar c : line)
        bad = bad || c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() <= 0x9f) ||
              c.unicode() == 0x2028 || c.unicode() == 0x2029;
    if (bad) {
        std::fprintf(stderr, "not one bounded line: %s\n", qPrintable(line.left(200).toUtf8().toPercentEncoding()));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const bool isLink = in.byte() & 1;
    const auto text = QString::fromUtf8(in.rest());
    // Escapes take at most six characters each ("\u202e"), the marker a few more.
    checkOneLine(linkForLog(text), 6 * kLogTextMaxLength + 32);
    if (isLink) {
        const auto link = ParsedLink::parse(text);
        if (!link) return 0;
        const auto arguments = urlLinkToCmdArgs(*link);
        if (arguments)
            if (const auto request = parseConnectArgs(*arguments)) {
                if (request->password) checkNotLogged(*request->password, {text}, true);
                checkPeerId(request->peerId);
            }
        if (const auto password = link->queryValue(u"password"_qs)) checkNotLogged(*password, {text}, true);
        // The password road: its path is the password (looked for where nothing else of the link
        // could spell it).
        const auto secret = link->path.mid(1);
        if (link->authority == u"password" && secret.size() >= 3 && !text.contains(u'?') && !text.contains(u'#') &&
            !text.left(text.size() - link->path.size()).contains(secret) && linkForLog(text).contains(secret)) {
            std::fprintf(stderr, "the password road reached the log: %s\n", qPrintable(linkForLog(text)));
            std::abort();
        }
    } else {
        const auto arguments = text.split(QChar(0));
        if (const auto request = parseConnectArgs(arguments)) {
            if (request->password) checkNotLogged(*request->password, arguments, false);
            checkPeerId(request->peerId);
        }
    }
    return 0;
}
