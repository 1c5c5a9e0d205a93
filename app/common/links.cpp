/*
 * Opens sessions from links and command lines. Both end up as one argument list: a link is split
 * into its parts and translated into the flags a command line would use, and a single parser turns
 * the flags into a request. The request's peer id must then pass the same check as the ID field
 * before the session is queued on the event loop. A separate function prepares links for the log
 * by blanking what must not be written there.
 */
#include "common/links.h"

#include "common/formatter/peer_id_check.h"
#include "detach.h"
#include "link_query.h"
#include "log_redaction.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <utility>

namespace {
bool hasValidEscapes(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        // An escape needs two characters after the percent sign, so "%4" at the end and "%zz" both
        // fail.
        if (i + 2 >= text.size() || !isxdigit(text[i + 1].unicode()) || !isxdigit(text[i + 2].unicode()))
            return false;
    }
    return true;
}

// Plain pointers to literals let the table be built at compile time.
struct KindFlag {
    const char16_t* flag;
    UriLinkType kind;
};
// Flags that name the kind and take the peer id.
constexpr std::array kKindFlags{
    KindFlag{u"--connect", UriLinkType::remoteDesktop},
    KindFlag{u"--play", UriLinkType::remoteDesktop},
    KindFlag{u"--file-transfer", UriLinkType::fileTransfer},
    KindFlag{u"--view-camera", UriLinkType::viewCamera},
    KindFlag{u"--port-forward", UriLinkType::portForward},
    KindFlag{u"--rdp", UriLinkType::rdp},
    KindFlag{u"--terminal", UriLinkType::terminal},
    KindFlag{u"--terminal-admin", UriLinkType::terminal},
};

// Authorities that name the kind; the path holds the peer id.
const QStringList kKindAuthorities = {u"connect"_qs,     u"play"_qs,          u"file-transfer"_qs,
                                      u"view-camera"_qs, u"port-forward"_qs,  u"rdp"_qs,
                                      u"terminal"_qs,    u"terminal-admin"_qs};

// The request is taken by value so that it lives in the coroutine across the waits. Only a remote
// desktop session receives the switch id.
QCoro::Task<> openSession(WindowContext* context, CmdConnectRequest request) {
    auto& manager = context->multiWindowManager();
    switch (request.kind) {
    case UriLinkType::remoteDesktop: {
        QuorvaneMultiWindowManager::SessionOptions named;
        named.switchUuid = request.switchUuid;
        co_await manager.newRemoteDesktop(request.peerId, request.password, request.forceRelay, named);
        break;
    }
    case UriLinkType::fileTransfer:
        co_await manager.newFileTransfer(request.peerId, request.password, request.forceRelay);
        break;
    case UriLinkType::viewCamera:
        co_await manager.newViewCamera(request.peerId, request.password, request.forceRelay);
        break;
    case UriLinkType::portForward:
    case UriLinkType::rdp:
        co_await manager.newPortForward(request.peerId, request.password, request.forceRelay,
                                        request.kind == UriLinkType::rdp);
        break;
    case UriLinkType::terminal:
        co_await manager.newTerminal(request.peerId, request.forceRelay, request.password);
        break;
    }
}

void setTerminalAdminEnv(WindowContext* context, bool admin) {
    context->platformFFI().bind().mainSetEnv(u"IS_TERMINAL_ADMIN"_qs, admin ? u"Y"_qs : QString());
}
} // namespace

std::optional<ParsedLink> ParsedLink::parse(const QString& text) {
    static const QRegularExpression shape(
        uR"re(^(?:([A-Za-z][A-Za-z0-9+.\-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#.*)?$)re"_qs);
    for (const auto c : text)
        if (c.isSpace() || c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'\\')
            return std::nullopt;
    if (!hasValidEscapes(text)) return std::nullopt;
    const auto match = shape.match(text);
    if (!match.hasMatch()) return std::nullopt;
    ParsedLink link;
    // The scheme is lowered but the authority keeps its case, as it may hold the peer id.
    link.scheme = match.captured(1).toLower();
    link.authority = match.captured(2);
    link.path = match.captured(3);
    const QStringView view(text);
    // Pairs are located in the raw text and decoded afterwards, one key or value at a time, so an
    // encoded separator inside a value does not split it. The path is not decoded.
    for (const auto& pair : linkQueryPairs(view)) {
        link.query.append({decodeLinkQueryPart(view.mid(pair.keyStart, pair.keyLength)).toLower(),
                           decodeLinkQueryPart(view.mid(pair.valueStart, pair.valueLength))});
    }
    return link;
}

std::optional<QString> ParsedLink::queryValue(const QString& key) const {
    // Searching from the back makes the last of several equal keys win. Stored keys are lower
    // case, so the key asked for must be too.
    for (auto it = query.crbegin(); it != query.crend(); ++it)
        if (it->first == key) return it->second;
    return std::nullopt;
}

// Has three outcomes: null for a link that is not understood, an empty list for one that only
// brings the window up, and otherwise a flag, the peer id and the options.
std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink& uri) {
    const auto& authority = uri.authority;
    const auto& path = uri.path;
    if (authority.isEmpty() && QStringView(path).count(u'/') == path.size()) return QStringList{};

    QStringList args;
    if (authority == u"connection" && path.startsWith(u"/new/")) {
        args = {u"--connect"_qs, path.mid(5)};
    } else if (authority == u"config" || authority == u"password") {
        // Must stand before the last branch, which would otherwise take these two words for peer
        // ids.
        return std::nullopt;
    } else if (kKindAuthorities.contains(authority)) {
        if (path.size() < 2) return std::nullopt;
        args = {u"--"_qs + authority, path.mid(1)};
    } else if (authority.size() >= 3 && (path.size() <= 1 || path == u"/r" || path.startsWith(u"/r@"))) {
        args = {u"--connect"_qs, path.size() > 1 ? authority + path : authority};
    } else {
        return std::nullopt;
    }

    // Each branch that gets here has put the peer id at index 1. The key becomes part of that id,
    // while the other values follow as flags of their own.
    if (const auto key = uri.queryValue(u"key"_qs)) args[1] += u"?key="_qs + *key;
    if (const auto password = uri.queryValue(u"password"_qs)) args << u"--password"_qs << *password;
    if (const auto switchUuid = uri.queryValue(u"switch_uuid"_qs)) args << u"--switch_uuid"_qs << *switchUuid;
    // Presence alone counts; the value is not looked at.
    if (uri.queryValue(u"relay"_qs)) args << u"--relay"_qs;
    return args;
}

// Unknown arguments are skipped, and a repeated flag overrides the earlier one, so the last kind
// flag sets both the kind and the peer.
std::optional<CmdConnectRequest> parseConnectArgs(const QStringList& arguments) {
    std::optional<UriLinkType> kind;
    CmdConnectRequest request;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // The relay flag is handled before this is tested because it takes no value; any other
        // flag at the end of the list is ignored.
        if (argument == u"--relay") {
            request.forceRelay = true;
            continue;
        }
        if (!hasValue) continue;
        if (argument == u"--password") {
            // Stepping over the value keeps it from being read as a flag, so a password may itself
            // be "--relay".
            request.password = arguments[++i];
        } else if (argument == u"--switch_uuid") {
            request.switchUuid = arguments[++i];
        } else {
            for (const auto& flag : kKindFlags) {
                if (argument != QStringView(flag.flag)) continue;
                kind = flag.kind;
                request.peerId = arguments[++i];
                // Set by every kind flag, so a later one also clears an earlier request for
                // administrator rights.
                request.terminalAdmin = argument == u"--terminal-admin";
                break;
            }
        }
    }
    if (!kind || request.peerId.isEmpty()) return std::nullopt;
    request.kind = *kind;
    return request;
}

// Arguments win over a parsed link, and a parsed link over a link text. True means the link was
// accepted; the session itself opens later.
bool handleUriLink(WindowContext* context, UriLinkSource source) {
    std::optional<QStringList> arguments;
    if (!source.cmdArgs || source.cmdArgs->isEmpty()) {
        if (source.uri) {
            arguments = urlLinkToCmdArgs(*source.uri);
        } else if (source.uriString) {
            if (const auto parsed = ParsedLink::parse(*source.uriString))
                arguments = urlLinkToCmdArgs(*parsed);
        }
    } else {
        arguments = source.cmdArgs;
        const auto prefix = context->platformFFI().bind().mainUriPrefixSync();
        // The first argument may be a link instead of a flag. If it cannot be parsed, the raw
        // arguments stay in use.
        if (!prefix.isEmpty() && source.cmdArgs->first().startsWith(prefix)) {
            if (const auto parsed = ParsedLink::parse(source.cmdArgs->first()))
                arguments = urlLinkToCmdArgs(*parsed);
        }
    }
    if (!arguments) return false;
    if (arguments->isEmpty()) {
        detach(windowOnTop(context, std::nullopt), u"windowOnTop: "_qs);
        return true;
    }
    const auto request = parseConnectArgs(*arguments);
    if (!request) return false;
    // The ID field's rule: what could not be typed there reaches neither the core nor a title.
    if (const auto problem = peerTextProblem(request->peerId); problem != PeerTextProblem::none) {
        const auto message = peerTextProblemMessage(problem);
        qvLog(u"handleUriLink: refused the peer ID "_qs + logText(request->peerId) + u": "_qs + message);
        if (auto* ui = context->ui()) ui->showErrorToast(ui->tr(message));
        return false;
    }
    // Only the terminal asked for as administrator runs elevated; any other terminal clears the
    // flag that an earlier command line or link may have left in the core.
    if (request->kind == UriLinkType::terminal) setTerminalAdminEnv(context, request->terminalAdmin);
    // The request is copied because the local one ends with this call. Naming the context as
    // receiver drops the callback if the window is destroyed first.
    QTimer::singleShot(0, context, [context, request = *request] {
        detach(openSession(context, request), u"handleUriLink: "_qs);
    });
    return true;
}

void setEnvTerminalAdmin(WindowContext* context) {
    setTerminalAdminEnv(context, true);
}

QString linkForLog(const QString& link) {
    auto text = redactLink(link, {});
    // The password road carries its secret in the path, as the link reader reads it.
    if (const auto parsed = ParsedLink::parse(link); parsed && parsed->authority == u"password") {
        // The position is looked up in the redacted text, since redaction may have shifted it
        // against the original link.
        const auto pathStart = text.indexOf(u"//"_qs + parsed->authority) + 2 + parsed->authority.size();
        auto pathEnd = pathStart;
        while (pathEnd < text.size() && text[pathEnd] != u'?' && text[pathEnd] != u'#')
            ++pathEnd;
        if (pathEnd - pathStart > 1) text.replace(pathStart + 1, pathEnd - pathStart - 1, QString());
    }
    return logText(text);
}
