#pragma once

#include <QSet>
#include <QString>

class WindowContext;

// The sessions (session-id texts) whose Wayland keyboard prompt was answered during this run, one set
// per window; never stored. The session page forgets its session when it closes it.
class WaylandKeyboardPromptSet {
public:
    static WaylandKeyboardPromptSet& of(WindowContext* context);

    bool isSuppressed(const QString& sessionId) const { return _sessionIds.contains(sessionId); }
    void suppress(const QString& sessionId) { _sessionIds.insert(sessionId); }
    void clear(const QString& sessionId) { _sessionIds.remove(sessionId); }

private:
    QSet<QString> _sessionIds;
};

// The same operations by the names the page and the menus use.
bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId);
void setWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId);
void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext* context, const QString& sessionId);
