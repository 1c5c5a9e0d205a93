/*
 * Decides whether a text can name a peer, in two strengths. The check while typing looks only at
 * length and characters, so half-typed text passes; the full check runs it first and then takes
 * the text apart from the right. It cuts off the relay suffix, the key and the server in turn, and
 * what remains must be a numeric id, a custom id or an address.
 */
#include "common/formatter/peer_id_check.h"

#include "common/formatter/id_formatter.h"
#include "utils/ip_literal.h"

#include <QRegularExpression>

namespace {

// A host name or an IPv4 address of at most 253 characters.
constexpr int kHostMaxLength = 253;

bool isAllowedCharacter(QChar c) {
    // This bound comes first because isLetterOrNumber accepts letters of every script.
    if (c.unicode() > 0x7e) return false;
    return c.isLetterOrNumber() || QStringView(u" .-_:/\\@?=+[]%").contains(c);
}

bool isNumericId(QStringView text) {
    static const QRegularExpression pattern(u"^[0-9]{1,19}$"_qs);
    return pattern.match(text).hasMatch();
}

bool isCustomId(QStringView text) {
    static const QRegularExpression pattern(u"^[A-Za-z][A-Za-z0-9_-]{0,31}$"_qs);
    return pattern.match(text).hasMatch();
}

bool isIpv4(QStringView text) {
    static const QRegularExpression pattern(u"^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"_qs);
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return false;
    // At most three digits reach toInt, so only the range needs checking.
    for (int i = 1; i <= 4; ++i)
        if (match.capturedView(i).toInt() > 255) return false;
    return true;
}

bool isHostName(QStringView text) {
    static const QRegularExpression label(u"^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"_qs);
    if (text.isEmpty() || text.size() > kHostMaxLength) return false;
    bool allDigits = true;
    for (const auto part : text.split(u'.')) {
        // An empty label, as in "a..b" or after a closing dot, fails the pattern too.
        if (!label.match(part).hasMatch()) return false;
        for (QChar c : part)
            if (!c.isDigit()) allDigits = false;
    }
    // Only digits and dots is an IPv4 address or nothing.
    return !allDigits || isIpv4(text);
}

bool isIpv6(QStringView text) {
    return ipLiteralOf(text) == IpLiteral::ipv6;
}

bool isPort(QStringView text) {
    static const QRegularExpression pattern(u"^[0-9]{1,5}$"_qs);
    // The pattern limits the text to five digits before it is converted; 0 and 65536 are both
    // refused.
    return pattern.match(text).hasMatch() && text.toInt() >= 1 && text.toInt() <= 65535;
}

// An IPv4 address or a host name with an optional port, or an IPv6 address, bare or in brackets
// with an optional port.
bool isAddress(QStringView text) {
    if (text.startsWith(u'[')) {
        const auto close = text.indexOf(u']');
        if (close < 0) return false;
        const auto rest = text.mid(close + 1);
        // For "[::1]:80" the bracket closes at 4, so "::1" is checked as the address and ":80" is
        // the rest.
        return isIpv6(text.mid(1, close - 1)) && (rest.isEmpty() || (rest.startsWith(u':') && isPort(rest.mid(1))));
    }
    // With two or more colons the text cannot be a host and port, so it must be a bare IPv6
    // address.
    if (text.count(u':') > 1) return isIpv6(text);
    const auto colon = text.indexOf(u':');
    if (colon >= 0 && !isPort(text.mid(colon + 1))) return false;
    const auto host = colon >= 0 ? text.left(colon) : text;
    return isIpv4(host) || isHostName(host);
}

bool isPeer(QStringView text) {
    return isNumericId(text) || isCustomId(text) || isAddress(text);
}

QStringView withoutRelaySuffix(QStringView text) {
    return text.endsWith(u"/r") || text.endsWith(u"\\r") ? text.chopped(2) : text;
}

} // namespace

PeerTextProblem peerTextInputProblem(const QString& text) {
    if (text.size() > kPeerTextMaxLength) return PeerTextProblem::tooLong;
    for (QChar c : text)
        if (!isAllowedCharacter(c)) return PeerTextProblem::forbidden;
    return PeerTextProblem::none;
}

PeerTextProblem peerTextProblem(const QString& text) {
    if (const auto problem = peerTextInputProblem(text); problem != PeerTextProblem::none) return problem;
    // The views below point into this string, so it must stay a named local.
    const QString blankFree = trimID(text);
    QStringView rest = withoutRelaySuffix(blankFree);
    // "?key=" and a key of the characters a key is written in.
    if (const auto query = rest.indexOf(u'?'); query >= 0) {
        static const QRegularExpression key(u"^\\?key=[A-Za-z0-9+/=_.-]{1,128}$"_qs);
        if (!key.match(rest.mid(query)).hasMatch()) return PeerTextProblem::malformed;
        rest = rest.left(query);
    }
    // A server after "@": the peer, then (after an optional relay suffix) the server's address.
    if (const auto at = rest.indexOf(u'@'); at >= 0) {
        if (!isAddress(rest.mid(at + 1))) return PeerTextProblem::malformed;
        rest = withoutRelaySuffix(rest.left(at));
    }
    // Nothing left, as in "@host.example", matches no form and is malformed.
    return isPeer(rest) ? PeerTextProblem::none : PeerTextProblem::malformed;
}

// The texts are returned untranslated; the caller translates them.
QString peerTextProblemMessage(PeerTextProblem problem) {
    switch (problem) {
    case PeerTextProblem::none:
        return {};
    case PeerTextProblem::tooLong:
        return u"The ID or address is too long"_qs;
    case PeerTextProblem::forbidden:
        return u"Only letters, digits and . - _ : / @ are allowed"_qs;
    case PeerTextProblem::malformed:
        return u"Not a valid ID or address"_qs;
    }
    return {};
}
