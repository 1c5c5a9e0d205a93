#pragma once

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class FFI;
class WindowContext;

// How a terminal tab connects to its peer.
struct TerminalConnectionArgs {
    QString peerId;
    std::optional<QString> password;
    bool isSharedPassword = false;
    bool forceRelay = false;
    std::optional<QString> connToken;
};

// The terminal window's shared sessions: one terminal-mode session object per peer, counted by the
// tabs that use it and closed when the last one lets go. One per window, in its registry.
class TerminalConnectionManager {
public:
    explicit TerminalConnectionManager(WindowContext* context);
    ~TerminalConnectionManager();
    // The window's manager, made on first use.
    static TerminalConnectionManager& of(WindowContext* context);
    static QString registryTag(const QString& peerId) { return u"terminal_"_qs + peerId; }

    // The peer's live session (started when there is none or it was closed); one more user.
    FFI& getConnection(const TerminalConnectionArgs& args);
    // One user less; the last one closes the session.
    void releaseConnection(const QString& peerId);
    FFI* getExistingConnection(const QString& peerId) const;
    bool hasConnection(const QString& peerId) const;
    int getTerminalCount(const QString& peerId) const;

private:
    QPointer<WindowContext> _context;
    std::map<QString, std::unique_ptr<FFI>> _connections;
    std::map<QString, int> _connectionRefCount;
};
