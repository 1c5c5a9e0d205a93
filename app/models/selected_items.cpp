/*
 * Keeps one pane's selection in an observable list and guards what may enter it. add filters
 * single entries, selectAll replaces the whole list, and reconcile swaps the stored objects for
 * those of a fresh listing, matched by path.
 */
#include "models/selected_items.h"

#include <QHash>

#include <algorithm>

void SelectedItems::add(const EntryPtr& entry) {
    if (!entry || entry->isDrive() || !entry->hasValidName || _items.value().contains(entry)) return;
    _items.append(entry);
}

void SelectedItems::remove(const EntryPtr& entry) {
    _items.removeOne(entry);
}

void SelectedItems::clear() {
    _items.set({});
}

void SelectedItems::selectAll(const QList<EntryPtr>& entries) {
    QList<EntryPtr> usable = entries;
    usable.removeIf([](const EntryPtr& entry) { return !entry->hasValidName; });
    _items.set(usable);
}

bool SelectedItems::valid() const {
    const auto& items = _items.value();
    return std::any_of(items.begin(), items.end(), [](const EntryPtr& entry) { return !entry->isDrive(); });
}

void SelectedItems::reconcile(const QList<EntryPtr>& entries) {
    if (_items.isEmpty()) return;
    QHash<QString, EntryPtr> byPath;
    for (const auto& entry : entries)
        byPath.insert(entry->path, entry);
    QList<EntryPtr> kept;
    for (const auto& selected : _items.value()) {
        // A path that is no longer listed yields a null entry and drops out; the selection order
        // is kept.
        const auto found = byPath.value(selected->path);
        if (found && found->entryType == selected->entryType && found->hasValidName) kept << found;
    }
    _items.set(kept);
}
