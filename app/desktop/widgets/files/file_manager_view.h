#pragma once

#include "desktop/widgets/list_search_action_listener.h"
#include "models/file_directory.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

class FFI;
class FileBreadCrumbBar;
class FileController;
class FileListHeader;
class FileListModel;
class FileListView;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class WindowContext;

// One pane of the file-transfer page: its head tools (side, navigation, location bar, actions,
// Send or Receive) above the sortable list of the pane controller's listing. Presentation only:
// every file operation is the controller's.
class FileManagerView : public QWidget {
    Q_OBJECT
public:
    FileManagerView(WindowContext* context, FFI* ffi, FileController* controller, QWidget* parent = nullptr);

    FileController* controller() const;
    QTreeView* list() const;
    FileListHeader* header() const { return _header; }
    FileBreadCrumbBar* breadCrumbBar() const { return _breadBar; }
    FileListModel* model() const { return _model; }
    LocationStatus locationStatus() const { return _locationStatus; }
    void onSearchText(const QString& text);
    // Plain click on a shown row with the modifiers held.
    void onRowClicked(int row, Qt::KeyboardModifiers modifiers);
    void openRow(int row);
    // One typed character, as the list's type-ahead takes it.
    void typeAhead(const QString& character);
    // Breadcrumb parts of the current path (the "This PC" item on a Windows side's drive list).
    QStringList breadCrumbParts() const;

signals:
    // Local files dropped onto this pane.
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTitle();
    // The platform picture of the pane's side in its title square, once the core names it.
    void loadPlatform();
    QWidget* buildNavigation();
    QWidget* buildActions();
    QColor iconColor() const;
    QIcon themedIcon(const QString& name) const;
    QToolButton* tool(const QString& tooltip, QIcon icon, std::function<void()> action);
    void setLocationStatus(LocationStatus status);
    void rebuildBread();
    void openBreadCrumb(int index);
    void showRootMenu();
    void updateActions();
    void applyColumnWidths();
    void showContextMenu(const QPoint& position);
    void createFolder();
    void removeSelection();
    void sendSelection();
    void jumpToEntry(const EntryPtr& entry);
    void searchFor(const QString& text);
    void searchNext(const QString& text);
    QString tr(const QString& text) const;

    QPointer<WindowContext> _context;
    QPointer<FFI> _ffi;
    QPointer<FileController> _controller;
    FileListModel* _model;
    FileListHeader* _header = nullptr;
    FileListView* _list = nullptr;
    LocationStatus _locationStatus = LocationStatus::bread;
    QStackedWidget* _location;
    FileBreadCrumbBar* _breadBar;
    QWidget* _titleSpinner;
    QLabel* _titleIcon;
    QToolButton* _rootMenu;
    QLineEdit* _pathField;
    QToolButton* _searchButton;
    QToolButton* _clearButton;
    QToolButton* _deleteButton;
    QPushButton* _sendButton;
    TimeoutStringBuffer _listSearchBuffer;
};
