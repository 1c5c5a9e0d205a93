/*
 * Shares one session object per peer among the users in a window and closes it when the last of
 * them lets go. Two maps keyed by peer id carry the state: the owned sessions and their user
 * counts. Each getConnection adds a user and must be matched by one releaseConnection. While a
 * session is held, a QPointer to it sits in the window's registry under registryTag.
 */
#include "models/terminal_connection_manager.h"

#include "detach.h"
#include "models/close_and_delete.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

TerminalConnectionManager::TerminalConnectionManager(WindowContext* context) : _context(context) {}

// Closes what is still held whatever its user count; ownership moves into the detached close,
// which can run on after the manager is gone.
TerminalConnectionManager::~TerminalConnectionManager() {
    for (auto& [peerId, ffi] : _connections)
        if (ffi) detach(closeAndDelete(std::move(ffi)), u"[TerminalConnectionManager] close: "_qs);
}

TerminalConnectionManager& TerminalConnectionManager::of(WindowContext* context) {
    if (auto* manager = context->registry().findOrNull<TerminalConnectionManager>()) return *manager;
    return context->registry().put(std::make_unique<TerminalConnectionManager>(context));
}

FFI& TerminalConnectionManager::getConnection(const TerminalConnectionArgs& args) {
    const auto& peerId = args.peerId;
    auto it = _connections.find(peerId);
    if (it == _connections.end() || !it->second || it->second->isClosed()) {
        qvLog(u"[TerminalConnectionManager] Creating new terminal connection for peer "_qs + logText(peerId));
        // A closed session still has to go through closeAndDelete. Overwriting the map entry below
        // would destroy it on the spot instead.
        if (it != _connections.end() && it->second)
            detach(closeAndDelete(std::move(it->second)), u"[TerminalConnectionManager] close: "_qs);
        auto ffi = std::make_unique<FFI>(_context.data());
        SessionStartOptions options;
        options.isTerminal = true;
        options.password = args.password.value_or(QString());
        options.isSharedPassword = args.isSharedPassword;
        options.forceRelay = args.forceRelay;
        options.connToken = args.connToken;
        try {
            ffi->start(peerId, options);
        } catch (...) {
            // A failed start is logged and goes no further: the session is stored and returned
            // like a started one, so callers get a valid reference either way.
            qvLog(u"[TerminalConnectionManager] Failed to start the terminal session with "_qs +
                  logText(peerId) + u": "_qs + currentExceptionLogText());
        }
        // Taken before the move, which leaves `ffi` null; the session itself stays at the same
        // address.
        FFI& result = *ffi;
        _connections[peerId] = std::move(ffi);
        _connectionRefCount[peerId] = 1;
        if (_context) _context->registry().put(std::make_unique<QPointer<FFI>>(&result), registryTag(peerId));
        qvLog(u"[TerminalConnectionManager] New connection created. Total connections: "_qs +
              QString::number(_connections.size()));
        return result;
    }
    // On reuse just args.peerId matters: password, relay and token were used when the session
    // started. A second user takes the count from 1 to 2.
    const int count = ++_connectionRefCount[peerId];
    qvLog(u"[TerminalConnectionManager] Reusing existing connection for peer "_qs + logText(peerId) +
          u". Reference count: "_qs + QString::number(count));
    return *it->second;
}

void TerminalConnectionManager::releaseConnection(const QString& peerId) {
    const int count = getTerminalCount(peerId);
    qvLog(u"[TerminalConnectionManager] Releasing connection for peer "_qs + logText(peerId) +
          u". Current ref count: "_qs + QString::number(count));
    // A count of 2 drops to 1 and the session stays. A count of 1 goes on to the close, and an
    // unknown peer counts 0 and ends at the lookup below.
    if (count > 1) {
        _connectionRefCount[peerId] = count - 1;
        qvLog(u"[TerminalConnectionManager] Connection still in use. New ref count: "_qs +
              QString::number(count - 1));
        return;
    }
    const auto it = _connections.find(peerId);
    if (it == _connections.end()) return;
    qvLog(u"[TerminalConnectionManager] Closing connection for peer "_qs + logText(peerId) +
          u" (last reference)"_qs);
    // Both maps and the registry forget the session before its close begins, so a getConnection
    // made meanwhile starts a new one.
    auto ffi = std::move(it->second);
    _connections.erase(it);
    _connectionRefCount.erase(peerId);
    if (_context) _context->registry().remove<QPointer<FFI>>(registryTag(peerId));
    if (ffi) detach(closeAndDelete(std::move(ffi)), u"[TerminalConnectionManager] close: "_qs);
}

FFI* TerminalConnectionManager::getExistingConnection(const QString& peerId) const {
    const auto it = _connections.find(peerId);
    return it == _connections.end() ? nullptr : it->second.get();
}

bool TerminalConnectionManager::hasConnection(const QString& peerId) const {
    const auto* ffi = getExistingConnection(peerId);
    // Stricter than getExistingConnection, which also returns a session that has been closed but
    // not yet replaced.
    return ffi && !ffi->isClosed();
}

int TerminalConnectionManager::getTerminalCount(const QString& peerId) const {
    const auto it = _connectionRefCount.find(peerId);
    return it == _connectionRefCount.end() ? 0 : it->second;
}
