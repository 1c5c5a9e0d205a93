#pragma once

#include <QSet>
#include <QString>

class WindowContext;

// Keeps the display awake while any page of the window that asked for it lives, when the user turned
// on "keep-awake-during-outgoing-sessions". Each page passes its own key. One per window.
class WakelockManager {
public:
    explicit WakelockManager(WindowContext* context) : _context(context) {}
    ~WakelockManager();
    WakelockManager(const WakelockManager&) = delete;
    WakelockManager& operator=(const WakelockManager&) = delete;

    // The window's manager, created on first use.
    static WakelockManager& of(WindowContext* context);

    void enable(const QString& key);
    void disable(const QString& key);
    bool isEnabled() const { return _enabled; }

private:
    WindowContext* _context;
    QSet<QString> _keys;
    bool _enabled = false;
};
