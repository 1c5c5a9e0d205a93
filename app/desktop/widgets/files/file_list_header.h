#pragma once

#include "models/file_directory.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// The widths of a pane's columns, in logical pixels: they follow the window's width in proportion
// and keep what the user dragged. The Size column is shown as the rest of the row; its width here
// only bounds drags of the second divider.
class FileColumnWidths {
public:
    static constexpr double kShareOfWindow = 0.115;

    // The first width sets every column to a share of it; a later, different one scales all of
    // them (the minimum too) by the change.
    void follow(double windowWidth);
    // A drag of the divider right of Name (first) or of Modified (second); ignored when either
    // column would come down to the minimum.
    void dragFirst(double dx) { drag(_name, _modified, dx); }
    void dragSecond(double dx) { drag(_modified, _size, dx); }

    double name() const { return _name; }
    double modified() const { return _modified; }
    double size() const { return _size; }
    double minimum() const { return _minimum; }

private:
    void drag(double& left, double& right, double dx) const;

    double _name = 0;
    double _modified = 0;
    double _size = 0;
    double _minimum = 0;
    std::optional<double> _lastWindowWidth;
};

// The header row of a pane's list: "Name", "Modified" and "Size", each sorting by its key (a second
// tap turns the direction), the current key with its arrow, and the dividers that resize the columns.
class FileListHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 25;
    // A divider's line and the pixel of space on each side of it.
    static constexpr int kDividerWidth = 3;
    using Translate = std::function<QString(const QString&)>;

    FileListHeader(Translate translate, QColor iconColor, QWidget* parent = nullptr);

    FileColumnWidths& widths() { return _widths; }
    // Lays the items out at the widths and shows the arrow of `sortBy`.
    void showSort(SortBy sortBy, bool ascending);
    // The item of a column (tests press it); its name is the untranslated title.
    QToolButton* item(SortBy sortBy) const;
    // The arrow shown beside a column's title: none, or whether it points up (ascending).
    std::optional<bool> arrowOf(SortBy sortBy) const;

signals:
    // A tap on a column's item, with the direction it asks for.
    void sortRequested(SortBy sortBy, bool ascending);
    // A divider moved: the columns have new widths.
    void widthsChanged();

private:
    struct Column {
        SortBy key;
        QToolButton* button;
    };
    QToolButton* makeItem(const QString& title, SortBy key);

    Translate _translate;
    QColor _iconColor;
    FileColumnWidths _widths;
    QList<Column> _columns;
    SortBy _sortBy = SortBy::name;
    bool _ascending = true;
};
