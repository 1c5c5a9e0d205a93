#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class ActionIcon;
class QAbstractButton;
class FFI;
class PeerTabModel;
class PeersView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class WindowContext;

// The lower part of the connection page: the bar of peer tabs with the current tab's actions
// (search, select, card style, sort) and, under it, the current tab's view. In multi-selection mode
// the selection bar takes the bar's place. All state lives in the window's PeerTabModel and
// PeerViewSettings, so a rebuilt page shows the same tab, search, sort and style.
class PeerTabPage : public QWidget {
    Q_OBJECT
public:
    // A bulk deletion's confirmation names the peers up to this many.
    static constexpr int kNamedDeletions = 5;

    explicit PeerTabPage(WindowContext* context, QWidget* parent = nullptr);

    // The view of the current tab when it is one of the core-fed lists, else nullptr.
    PeersView* peersView() const { return _peersView; }
    QWidget* currentView() const { return _currentView; }
    QWidget* tabBar() const { return _tabBar; }
    QWidget* selectionBar() const { return _selectionBar; }
    QLineEdit* searchField() const { return _searchField; }
    ActionIcon* searchButton() const { return _searchButton; }
    ActionIcon* sortButton() const { return _sortButton; }
    ActionIcon* viewButton() const { return _viewButton; }
    ActionIcon* selectButton() const { return _selectButton; }
    QWidget* abRefreshButton() const { return _abRefreshButton; }
    QWidget* groupRefreshButton() const { return _groupRefreshButton; }
    ActionIcon* toggleTagsButton() const { return _toggleTagsButton; }

    void handleTabSelection(int index);
    void setSearchExpanded(bool expanded);
    // The menus of the bar, at a global position; they complete when closed.
    QCoro::Task<> openSortMenu(QPoint globalPosition);
    QCoro::Task<> openViewMenu(QPoint globalPosition);
    QCoro::Task<> openVisibilityMenu(QPoint globalPosition);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadLocalOptions();
    QWidget* buildTopBar();
    QWidget* buildSearchBar();
    void rebuildTabs();
    void rebuildSelectionBar();
    void showCurrentView();
    void updateActions();
    QCoro::Task<> deleteSelection();
    QCoro::Task<> addSelectionToFav();
    // Sets the tags of the selected peers of the current book.
    QCoro::Task<> editSelectionTags(QStringList tags);
    // What the confirmation of a bulk deletion says under its title: the count, and the names when few.
    QStringList deletionDetails() const;

    QPointer<WindowContext> _context;
    FFI* _ffi;
    PeerTabModel& _model;
    QWidget* _tabBar = nullptr;
    QHBoxLayout* _tabRow = nullptr;
    QList<QPointer<QAbstractButton>> _tabButtons; // in bar order
    QWidget* _normalBar = nullptr;
    QWidget* _selectionBar = nullptr;
    QHBoxLayout* _selectionRow = nullptr;
    QStackedLayout* _barStack = nullptr;
    QWidget* _searchBox = nullptr;
    QLineEdit* _searchField = nullptr;
    ActionIcon* _searchButton = nullptr;
    ActionIcon* _selectButton = nullptr;
    ActionIcon* _viewButton = nullptr;
    ActionIcon* _sortButton = nullptr;
    QWidget* _abRefreshButton = nullptr;
    QWidget* _groupRefreshButton = nullptr;
    ActionIcon* _toggleTagsButton = nullptr;
    QWidget* _viewHolder = nullptr;
    QStackedLayout* _viewStack = nullptr;
    QWidget* _currentView = nullptr;
    PeersView* _peersView = nullptr;
    int _shownTab = -1;
    QPoint _tapDown;
};
