/*
 * Turns a QTreeView into a flat, read-only table whose row marks come from the model alone. The
 * constructor switches off the view's own selection, editing and decoration and installs a
 * delegate for painting. For each cell the delegate removes the state flags that would make the
 * style draw its marks, lets the base class paint, then adds the outline if the model reports the
 * row as the menu target.
 */
#include "desktop/widgets/files/file_list_view.h"

#include "desktop/widgets/files/file_list_model.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class FileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The outline goes on after the base painting, so the cell's background cannot cover it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        cell.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, cell, index);
        if (!index.data(FileListModel::menuTargetRole).toBool()) return;
        // One outline around the whole row: each cell draws its part of it.
        painter->save();
        painter->setPen(QPen(QColor::fromRgba(FileListView::kAccent), 1));
        // Pulled in by one pixel so the lines stay inside the cell: for a cell 30 high starting at
        // y = 0, the lower line is drawn at y = 28.
        const QRect r = option.rect.adjusted(0, 0, -1, -1);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        // Inner cells draw no vertical edges; otherwise the outline would show a bar between
        // columns.
        if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
        if (index.column() == index.model()->columnCount() - 1)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

    // The height has to be the same for every index, because the view is set to uniform row
    // heights and measures one row for all.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), FileListView::kRowHeight};
    }
};

} // namespace

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
    setObjectName(u"fileList"_qs);
    // setItemDelegate does not take ownership, so the view is passed as parent to have the
    // delegate deleted with it.
    setItemDelegate(new FileRowDelegate(this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeaderHidden(true);
    // Clicks are still signalled in this mode, so an owner can keep a selection of its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAllColumnsShowFocus(false);
    setFocusPolicy(Qt::StrongFocus);
}
