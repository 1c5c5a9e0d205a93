/*
 * Keeps the handlers in the order they were added and walks them backwards on dispatch until one
 * returns true, so an earlier handler is asked only after every later one has declined.
 */
#include "back_navigation.h"

#include <algorithm>

void BackNavigation::add(const QString& name, Handler handler, const QObject* owner) {
    _entries.push_back({name, std::move(handler), owner});
}

void BackNavigation::remove(const QString& name, const QObject* owner) {
    std::erase_if(_entries, [&name, owner](const Entry& entry) {
        return entry.name == name && (!owner || entry.owner == owner);
    });
}

bool BackNavigation::contains(const QString& name) const {
    return std::any_of(_entries.begin(), _entries.end(), [&name](const Entry& e) { return e.name == name; });
}

bool BackNavigation::dispatch() {
    // A handler may add or remove entries: work on a copy.
    const auto entries = _entries;
    // An entry with an empty function is skipped, as calling it would throw.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->handler && it->handler()) return true;
    return false;
}
