/*
 * Reads a peer's stored forwarding rules and checks the fields of a new one. parsePortForwards
 * rejects the whole record at the first malformed element, so a caller gets the full list or an
 * exception. checkNewPortForward stops at the first problem, in the order local port, remote port,
 * host, duplicate, and returns either a rule or an error key with its argument. It relies on
 * isValidForwardHost for the host.
 */
#include "models/port_forward_rules.h"

#include "utils/ip_literal.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
using Json = nlohmann::ordered_json;

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;
constexpr qsizetype kMaxHostLength = 253;

// Empty text, other non-numbers and values too large for an int all give nullopt. The range is
// tested separately by inRange.
std::optional<int> portOf(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

bool inRange(int port) {
    return port >= kLowestPort && port <= kHighestPort;
}
} // namespace

QList<PortForwardRule> parsePortForwards(const QString& peerRecord) {
    const auto record = Json::parse(peerRecord.toStdString());
    if (!record.is_object()) throw std::runtime_error("the peer record is not a JSON object");
    const auto list = record.find("port_forwards");
    if (list == record.end() || !list->is_array()) throw std::runtime_error("the peer record has no \"port_forwards\" list");
    QList<PortForwardRule> rules;
    for (const auto& item : *list) {
        // Three elements are the minimum; further ones are ignored.
        if (!item.is_array() || item.size() < 3 || !item[0].is_number_integer() || !item[1].is_string() ||
            !item[2].is_number_integer())
            throw std::runtime_error("a port forward is not [local port, host, remote port]: " + item.dump());
        rules.append({item[0].get<int>(), QString::fromStdString(item[1].get<std::string>()), item[2].get<int>()});
    }
    return rules;
}

bool isPortFieldText(const QString& text) {
    // Accepts 0, which checkNewPortForward refuses later.
    static const QRegularExpression pattern(
        u"^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"_qs);
    return text.isEmpty() || pattern.match(text).hasMatch();
}

bool isValidForwardHost(const QString& host) {
    if (host.isEmpty() || host.size() > kMaxHostLength) return false;
    QString address = host;
    // Brackets come off for the address test alone. The name test below sees the host as typed, so
    // a bracketed name fails.
    if (address.startsWith(u'[') && address.endsWith(u']')) address = address.mid(1, address.size() - 2);
    if (ipLiteralOf(address) != IpLiteral::none) return true;
    // toAce yields an empty string for a name it cannot convert. The length is tested again
    // because the ASCII form can be longer than the typed one.
    const QString ascii = QString::fromLatin1(QUrl::toAce(host, QUrl::AceTransitionalProcessing));
    static const QRegularExpression name(
        u"^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)*\\.?$"_qs);
    return !ascii.isEmpty() && ascii.size() <= kMaxHostLength && name.match(ascii).hasMatch();
}

PortForwardCheck checkNewPortForward(const QString& localPort, const QString& host, const QString& remotePort,
                                     const QList<PortForwardRule>& existing) {
    const auto local = portOf(localPort);
    if (!local || !inRange(*local)) return {std::nullopt, u"The local port must be a number from 1 to 65535"_qs, {}};
    const auto remote = portOf(remotePort);
    if (!remote || !inRange(*remote))
        return {std::nullopt, u"The remote port must be a number from 1 to 65535"_qs, {}};
    const QString trimmed = host.trimmed();
    // A field of spaces only is refused, while a truly empty one becomes localhost below.
    if (!host.isEmpty() && trimmed.isEmpty()) return {std::nullopt, u"Enter a host name or address"_qs, {}};
    const QString target = trimmed.isEmpty() ? u"localhost"_qs : trimmed;
    if (!isValidForwardHost(target)) return {std::nullopt, u"Invalid host name or address: %1"_qs, target};
    for (const auto& rule : existing)
        if (rule.localPort == *local)
            return {std::nullopt, u"Local port %1 is already forwarded"_qs, QString::number(*local)};
    return {PortForwardRule{*local, target, *remote}, {}, {}};
}
