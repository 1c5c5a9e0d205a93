#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class WindowContext;

// The kind of session a command line or a link asks for.
enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// A link of the program's own scheme, read as written: a numeric authority stays a peer id (a URL
// class would read it as an IPv4 address) and letter case is kept. Query keys are lower-cased.
struct ParsedLink {
    QString scheme;
    QString authority;
    QString path;
    QList<QPair<QString, QString>> query; // decoded, in order

    // Nothing when the text is not a URI (bad characters or escapes).
    static std::optional<ParsedLink> parse(const QString& text);
    // The last value of a query key.
    std::optional<QString> queryValue(const QString& key) const;
};

// The command-line arguments a link stands for: an empty list only brings the main window up;
// nothing when the link asks for no session.
std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink& uri);

// What a command line asks to open.
struct CmdConnectRequest {
    UriLinkType kind = UriLinkType::remoteDesktop;
    QString peerId;
    std::optional<QString> password;
    std::optional<QString> switchUuid;
    std::optional<bool> forceRelay; // true with "--relay", else absent
    bool terminalAdmin = false;     // the kind came from "--terminal-admin"
};
// Nothing when no kind flag with its peer id is there. A flag whose value is missing is ignored.
std::optional<CmdConnectRequest> parseConnectArgs(const QStringList& arguments);

// Opens what a command line (first) or a link asks for, through the main window's multi-window
// manager on the next turn of the event loop. Returns whether something was handled.
struct UriLinkSource {
    std::optional<QStringList> cmdArgs;
    std::optional<ParsedLink> uri;
    std::optional<QString> uriString;
};
bool handleUriLink(WindowContext* context, UriLinkSource source);

// Runs terminals of the next connect with administrator rights.
void setEnvTerminalAdmin(WindowContext* context);

// Log text of a link: the values of its secret query parameters and the password of the
// "password" road left out, made fit for one log line (logText).
QString linkForLog(const QString& link);
