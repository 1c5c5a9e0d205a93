#pragma once

#include "models/file_directory.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QSet>

#include <functional>
#include <vector>

class FileController;

// The rows of one pane: the controller's listing (already sorted by it), filtered by the search
// text. Nothing is built per entry: a folder of 100,000 entries costs one index vector.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, modifiedColumn, sizeColumn, columnCount_ };
    enum Role { selectedRole = Qt::UserRole, menuTargetRole };
    using Translate = std::function<QString(const QString&)>;

    FileListModel(FileController* controller, Translate translate, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Entries whose name holds `text` (case-sensitive); "" shows all.
    void setSearchText(const QString& text);
    const QString& searchText() const { return _searchText; }
    EntryPtr entryAt(int row) const;
    // The shown entries, in order.
    QList<EntryPtr> shownEntries() const;
    // The row of `entry`, or -1 when it is not shown.
    int rowOf(const EntryPtr& entry) const;
    // The name as a row shows it: a very long one cut, controls and direction marks made visible.
    static QString shownName(const Entry& entry);
    // "2023-01-05 09:07:03   " for a file or folder, " " for a drive.
    static QString modifiedText(const Entry& entry);
    // The entry whose context menu is open (its row is outlined), or none.
    void setMenuTarget(const EntryPtr& entry);
    const EntryPtr& menuTarget() const { return _menuTarget; }
    // The colour of the name column's icons (the pane's theme).
    void setIconColor(const QColor& color);

private:
    void rebuild();
    void selectionChanged();

    QPointer<FileController> _controller;
    Translate _translate;
    QString _searchText;
    std::vector<int> _shown; // listing positions of the shown entries; identity while not searching
    bool _filtered = false;
    QSet<const Entry*> _selected;
    EntryPtr _menuTarget;
    QColor _iconColor = Qt::gray;
};
