#pragma once

#include "models/file_directory.h"
#include "observable.h"

// The selection of one pane, in the order entries were added; the pane view observes `items`.
class SelectedItems {
public:
    explicit SelectedItems(bool isLocal) : _isLocal(isLocal) {}

    bool isLocal() const { return _isLocal; }
    ObservableList<EntryPtr>& items() { return _items; }
    const ObservableList<EntryPtr>& items() const { return _items; }

    // Drives, entries without a valid name and entries already selected are not added.
    void add(const EntryPtr& entry);
    void remove(const EntryPtr& entry);
    void clear();
    // Exactly `entries`, drives included; entries without a valid name are left out.
    void selectAll(const QList<EntryPtr>& entries);
    // At least one selected entry that is not a drive.
    bool valid() const;
    // After a new listing: keeps each selected entry whose path is listed again with the same kind,
    // holding the new entry object (when its name is still valid).
    void reconcile(const QList<EntryPtr>& entries);

private:
    bool _isLocal;
    ObservableList<EntryPtr> _items;
};
