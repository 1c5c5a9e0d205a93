#pragma once

#include <QList>
#include <QString>

#include <optional>

// One forwarding rule of a peer as the core stores it: the core listens on 127.0.0.1 at the local
// port and carries each connection to the host and port as the peer reaches them.
struct PortForwardRule {
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;

    bool operator==(const PortForwardRule&) const = default;
};

// The rules of a peer's stored record ("port_forwards": [[local port, host, remote port, ...], ...]) in
// stored order. Throws std::runtime_error when the record is no JSON object, has no such list, or an
// element is not an integer, a text and an integer.
QList<PortForwardRule> parsePortForwards(const QString& peerRecord);

// What a port field may hold: a whole number from 0 to 65535 without leading zeros (or nothing).
// A field whose text stops matching is emptied.
bool isPortFieldText(const QString& text);

// The add row's input checked before it reaches the core: the rule, or the reason it is refused
// (a text key of the UI, with "%1" for the value it names).
struct PortForwardCheck {
    std::optional<PortForwardRule> rule;
    QString error;
    QString errorArgument;
};

// An empty host field means "localhost"; a host is trimmed. A local port that a listed rule already
// uses is refused: the core would replace that rule.
PortForwardCheck checkNewPortForward(const QString& localPort, const QString& host, const QString& remotePort,
                                     const QList<PortForwardRule>& existing);

// A host name (letters, digits, '-' and '_' in dot-separated labels, international names in their
// ASCII form) or an IPv4 or IPv6 address (bracketed or not).
bool isValidForwardHost(const QString& host);
