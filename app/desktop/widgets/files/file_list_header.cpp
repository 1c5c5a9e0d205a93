/*
 * Arranges three sort buttons and two dividers in a row and holds the column widths behind them. A
 * click on a button only emits the wanted sort; the key and arrow change when showSort is called.
 * showSort also applies the widths, so it has to run again after they follow a new window width. A
 * divider's drag does this itself before it emits widthsChanged.
 */
#include "desktop/widgets/files/file_list_header.h"

#include "common/widgets/icons/icon_provider.h"
#include "desktop/widgets/draggable_divider.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {
// One pixel of space on each side of a divider's line.
const QMargins kDividerInsets{1, 0, 1, 0};
// Fails the build if the line's thickness changes without the width given in the header; the 2
// stands for the insets above.
static_assert(FileListHeader::kDividerWidth == DraggableDivider::kThickness + 2);
} // namespace

void FileColumnWidths::follow(double windowWidth) {
    if (windowWidth <= 0) return;
    if (!_lastWindowWidth) {
        _lastWindowWidth = windowWidth;
        // A first window width of 1000 gives each column 115 and a minimum of about 38.3.
        _name = _modified = _size = windowWidth * kShareOfWindow;
        _minimum = windowWidth * kShareOfWindow / 3;
        return;
    }
    if (windowWidth == *_lastWindowWidth) return;
    // The ratio keeps dragged proportions: from 1000 to 1200, a Name width of 150 becomes 180.
    const double ratio = windowWidth / *_lastWindowWidth;
    _lastWindowWidth = windowWidth;
    _minimum *= ratio;
    _name *= ratio;
    _modified *= ratio;
    _size *= ratio;
}

void FileColumnWidths::drag(double& left, double& right, double dx) const {
    // A step that would reach the minimum is dropped whole, not shortened, so the two widths keep
    // their sum. With a minimum of 38 and a left width of 40, -1 gives 39 but -2 changes nothing.
    if (left + dx <= _minimum || right - dx <= _minimum) return;
    left = std::max(left + dx, _minimum);
    right = std::max(right - dx, _minimum);
}

FileListHeader::FileListHeader(Translate translate, QColor iconColor, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)), _iconColor(iconColor) {
    setObjectName(u"fileListHeader"_qs);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeItem(u"Name"_qs, SortBy::name));
    row->addWidget(new DraggableDivider(
        [this](double dx) {
            _widths.dragFirst(dx);
            showSort(_sortBy, _ascending);
            emit widthsChanged();
        },
        kDividerInsets, this));
    row->addWidget(makeItem(u"Modified"_qs, SortBy::modified));
    row->addWidget(new DraggableDivider(
        [this](double dx) {
            _widths.dragSecond(dx);
            showSort(_sortBy, _ascending);
            emit widthsChanged();
        },
        kDividerInsets, this));
    row->addWidget(makeItem(u"Size"_qs, SortBy::size), 1);
    showSort(_sortBy, _ascending);
}

QToolButton* FileListHeader::makeItem(const QString& title, SortBy key) {
    auto* button = new QToolButton(this);
    button->setObjectName(title);
    button->setText(_translate ? _translate(title) : title);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow stands after the title.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setIconSize({14, 14});
    // Name and Modified are as wide as their columns, Size takes the rest of the row.
    button->setSizePolicy(key == SortBy::size ? QSizePolicy::Ignored : QSizePolicy::Fixed,
                          QSizePolicy::Expanding);
    // The current sort is read at the click, so the request builds on the last showSort.
    connect(button, &QToolButton::clicked, this,
            [this, key] { emit sortRequested(key, key == _sortBy ? !_ascending : true); });
    _columns.append({key, button});
    return button;
}

void FileListHeader::showSort(SortBy sortBy, bool ascending) {
    _sortBy = sortBy;
    _ascending = ascending;
    for (const auto& column : _columns) {
        // Cut to whole pixels for the button only; `_widths` keeps the fractions for later drags
        // and scaling.
        if (column.key == SortBy::name) column.button->setFixedWidth(int(_widths.name()));
        if (column.key == SortBy::modified) column.button->setFixedWidth(int(_widths.modified()));
        column.button->setIcon(
            column.key == sortBy
                ? IconProvider::icon(ascending ? u"arrow_upward"_qs : u"arrow_downward"_qs, _iconColor)
                : QIcon());
    }
}

QToolButton* FileListHeader::item(SortBy sortBy) const {
    for (const auto& column : _columns)
        if (column.key == sortBy) return column.button;
    return nullptr;
}

std::optional<bool> FileListHeader::arrowOf(SortBy sortBy) const {
    if (sortBy != _sortBy || !item(sortBy)) return std::nullopt;
    return _ascending;
}
