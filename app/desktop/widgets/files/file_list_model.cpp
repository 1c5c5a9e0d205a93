/*
 * Presents the controller's current directory as a table of name, modified time and size, narrowed
 * by a search text if there is one. Without a search, a row is the entry's position in the
 * directory; with one, `_shown` maps rows to positions, and entryAt and rowOf translate between
 * the two. A changed directory or search text rebuilds that map inside a model reset, because the
 * positions hold for one listing only. A changed selection keeps the rows and only has them
 * repainted.
 */
#include "desktop/widgets/files/file_list_model.h"

#include "common/widgets/icons/icon_provider.h"
#include "models/file_controller.h"
#include "utils/text_formats.h"

#include <QColor>
#include <QTextDocument>

namespace {
const QColor kSelected = QColor::fromRgba(0xFF2C8CFF);
const QColor kSecondary = QColor::fromRgba(0xFF949494);
// A name is shown, not stored: a peer's name of megabytes is cut to what a row or tooltip can hold.
constexpr qsizetype kMaxShownName = 1024;
} // namespace

FileListModel::FileListModel(FileController* controller, Translate translate, QObject* parent)
    : QAbstractTableModel(parent), _controller(controller), _translate(std::move(translate)) {
    connect(controller, &FileController::directoryChanged, this, &FileListModel::rebuild);
    connect(&controller->selectedItems().items(), &ObservableBase::changed, this, &FileListModel::selectionChanged);
    rebuild();
}

void FileListModel::rebuild() {
    beginResetModel();
    _shown.clear();
    _filtered = !_searchText.isEmpty();
    if (_controller && _filtered) {
        const auto& entries = _controller->directory().entries;
        // Positions go in rising order, which the binary search in rowOf relies on. The match is
        // case-sensitive. Without a search `_shown` stays empty and isn't consulted for rows.
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i]->name.contains(_searchText)) _shown.push_back(i);
    }
    endResetModel();
}

void FileListModel::selectionChanged() {
    _selected.clear();
    if (_controller)
        for (const auto& entry : _controller->selectedItems().items().value())
            _selected.insert(entry.get());
    // Covers every column, since the selection colours the whole row; an empty table has no valid
    // corner cells to name.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

void FileListModel::setSearchText(const QString& text) {
    if (text == _searchText) return;
    _searchText = text;
    rebuild();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows.
    if (parent.isValid() || !_controller) return 0;
    return _filtered ? int(_shown.size()) : int(_controller->directory().entries.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

EntryPtr FileListModel::entryAt(int row) const {
    // An invalid index has row -1 and ends here too, so data and flags need only check for null.
    if (!_controller || row < 0 || row >= rowCount()) return nullptr;
    // With `_shown` holding 2, 5 and 9, row 1 is the entry at position 5.
    return _controller->directory().entries.at(_filtered ? _shown[std::size_t(row)] : row);
}

QList<EntryPtr> FileListModel::shownEntries() const {
    QList<EntryPtr> out;
    const int rows = rowCount();
    out.reserve(rows);
    for (int row = 0; row < rows; ++row)
        out << entryAt(row);
    return out;
}

int FileListModel::rowOf(const EntryPtr& entry) const {
    if (!_controller || !entry) return -1;
    const int position = int(_controller->directory().entries.indexOf(entry));
    if (position < 0 || !_filtered) return position;
    // With 2, 5 and 9 shown, position 5 gives row 1. Position 6 lands on the 9, which differs, so
    // the entry is in the directory but filtered out and the result is -1.
    const auto it = std::lower_bound(_shown.begin(), _shown.end(), position);
    return it != _shown.end() && *it == position ? int(it - _shown.begin()) : -1;
}

QString FileListModel::modifiedText(const Entry& entry) {
    if (entry.isDrive()) return u" "_qs;
    return entry.lastModified().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u"   "_qs;
}

QString FileListModel::shownName(const Entry& entry) {
    // A name of exactly 1024 characters stays whole; a longer one keeps its first 1024 and gets an
    // ellipsis.
    const bool cut = entry.name.size() > kMaxShownName;
    return displayPeerText(cut ? entry.name.left(kMaxShownName) + QChar(0x2026) : entry.name);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    const auto entry = entryAt(index.row());
    // A name this side cannot use is shown greyed and takes no clicks.
    if (!entry || !entry->hasValidName) return Qt::ItemNeverHasChildren;
    return QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const auto entry = entryAt(index.row());
    if (!entry) return {};
    // Compared by address: an equal copy of a selected entry would not count as selected.
    const bool selected = _selected.contains(entry.get());
    switch (role) {
    case Qt::ToolTipRole:
        // A tooltip that looks like markup is shown as rich text: the name goes in escaped.
        if (index.column() == nameColumn) {
            const auto tip = entry->hasValidName ? shownName(*entry)
                                                 : shownName(*entry) + u'\n' +
                                                       _translate(u"This name cannot be used here"_qs);
            return Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap);
        }
        // Tooltips of the other columns repeat the cell's text.
        [[fallthrough]];
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn:
            return nonBreaking(shownName(*entry));
        case modifiedColumn:
            return modifiedText(*entry);
        case sizeColumn:
            return entry->isFile() ? readableFileSize(double(entry->size)) : QString();
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != nameColumn) return {};
        return IconProvider::icon(entry->isDrive()    ? u"drive"_qs
                                  : entry->isFolder() ? u"folder"_qs
                                                      : u"file"_qs,
                                  _iconColor);
    case Qt::BackgroundRole:
        return selected ? QVariant(kSelected) : QVariant();
    case Qt::ForegroundRole:
        if (selected) return QColor(index.column() == nameColumn ? Qt::white : QColor(255, 255, 255, 178));
        // An empty value leaves the name in the view's own text colour.
        return index.column() == nameColumn ? QVariant() : QVariant(kSecondary);
    case selectedRole:
        return selected;
    case menuTargetRole:
        return _menuTarget && entry == _menuTarget;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString titles[] = {u"Name"_qs, u"Modified"_qs, u"Size"_qs};
    return section >= 0 && section < columnCount_ ? _translate(titles[section]) : QVariant();
}

void FileListModel::setMenuTarget(const EntryPtr& entry) {
    if (entry == _menuTarget) return;
    // Looked up before the target is replaced, so that both the old row and the new one are
    // repainted. A null or filtered-out entry gives -1 and is passed over.
    const int before = rowOf(_menuTarget);
    _menuTarget = entry;
    for (const int row : {before, rowOf(entry)})
        if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount_ - 1), {menuTargetRole});
}

void FileListModel::setIconColor(const QColor& color) {
    if (color == _iconColor) return;
    _iconColor = color;
    if (!_shown.empty()) emit dataChanged(index(0, nameColumn), index(rowCount() - 1, nameColumn), {Qt::DecorationRole});
}
