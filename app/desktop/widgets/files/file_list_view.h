#pragma once

#include <QTreeView>

// The rows of a pane: 30 pixels each, painted from the model's state only. A selected row is blue
// with white text; the row whose context menu is open is outlined. The view's own selection,
// hover and focus marks are not drawn, so a name stays readable in every state.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr QRgb kAccent = 0xFF2C8CFF;

    explicit FileListView(QWidget* parent = nullptr);

    // The pane's own type-ahead finds names; the view's would move its current row as well.
    void keyboardSearch(const QString&) override {}
};
