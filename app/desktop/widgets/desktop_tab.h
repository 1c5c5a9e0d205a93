#pragma once

#include "models/desktop_tab_controller.h"
#include "top_level_window.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Debouncer;
class DesktopTabBar;
class QStackedWidget;
class WindowContext;

// What a window passes to its tab host; every member is optional.
struct DesktopTabOptions {
    bool showMaximize = true;
    QWidget* tail = nullptr; // in the title bar, left of the window buttons; the host takes it
    // Asked before the window closes: false keeps it; true or no answer lets it close.
    std::function<QCoro::Task<std::optional<bool>>()> onWindowCloseButton;
    // Wraps the page view; returns the widget to show in its place.
    std::function<QWidget*(QWidget* pageView)> pageViewBuilder;
    // How a tab's label is shown.
    std::function<QString(const QString& label)> labelGetter;
    std::optional<int> maxLabelWidth;
    std::optional<QColor> selectedBorderColor;
    // Drawn right of a tab's label (none: nothing), for example an unread badge; the tab takes it.
    std::function<QWidget*(const QString& key)> tabTail;
    // Drawn left of a tab's label, after its icon, for example the connection type.
    std::function<QWidget*(const QString& key)> tabLead;
    // A secondary-button press on a tab: its key and the pointer's global position.
    std::function<void(const QString& key, QPoint globalPosition)> onTabMenu;
};

// The strip counts a tab as hidden while less than this fraction of it is in view.
inline constexpr double kTabVisibleFraction = 0.75;
// The hidden-tab list after a tab reported how much of it is in view: a key is added when the tab is
// less than three quarters visible and removed when it is more; keys of tabs gone are dropped.
QStringList updateInvisibleTabKeys(QStringList keys, const QString& key, double visibleFraction,
                                   const QStringList& tabKeys);
// A row of the hidden-tab drop-down: the tab's position among all tabs from 1, ". " and its label.
QString hiddenTabRowText(int index, const QString& label);

// The window's controller, created with its kind and registered as the window's one instance (a
// second registration replaces the first); the common UI's close-connection reaches it.
DesktopTabController& registerDesktopTabController(WindowContext* context, DesktopTabType type);

// The root of every window: the title bar with the tab strip over the page of the selected tab. It
// listens to its window: keeps StateGlobal's maximised, minimised and focus state, saves the frame
// when the window moves, resizes or (un)maximises, and runs the close flow when the window is asked
// to close. The main-window kinds are hidden on close; a session window is emptied (after its close
// handler agreed), hidden, and the main window is told "hide".
class DesktopTab : public QWidget {
    Q_OBJECT
public:
    DesktopTab(WindowContext* context, DesktopTabController* controller, DesktopTabOptions options = {},
               QWidget* parent = nullptr);
    ~DesktopTab() override;

    WindowContext* context() const { return _context; }
    DesktopTabController* controller() const { return _controller; }
    DesktopTabType tabType() const { return _tabType; }
    // Driven through the main-window manager (main, cm, install), else through the multi-window layer.
    bool isMainWindow() const { return isMainWindowKind(_tabType); }
    const DesktopTabOptions& options() const { return _options; }
    // The window this host listens to (nullptr outside a window).
    TopLevelWindow* hostWindow() const { return _window; }

    DesktopTabBar* bar() const { return _bar; }
    QStackedWidget* pageView() const { return _pageView; }
    bool isBarShown() const;

    // The Close button: asks the close handler, then closes the window on a later turn of the event
    // loop (which raises the close request this host handles).
    QCoro::Task<> closeWindow();
    // Closes the window on a later turn of the event loop without asking.
    void requestWindowClose();
    // Maximises or restores the window; true when it is maximised now.
    bool toggleMaximize();
    void minimizeWindow();
    // Lets the window system move the window with the pointer; false when it cannot (no window
    // manager), and the bar then moves the window itself (moveWindowBy).
    bool startDragging();
    void moveWindowBy(QPoint delta);
    // Whether the title bar offers maximise and restore now: not when the host hides them, nor on the
    // home page of an incoming-only build.
    bool canMaximize() const;
    // A tap on the empty title bar: a second one within the system's double-click time maximises or
    // restores the window.
    void onTitleBarTap();
    // A wheel event over the strip: 50 ms after the last one the strip moves by 2.5 × its delta.
    void onStripWheel(double delta);

    // The label a tab shows (the label getter's, else its own).
    QString tabLabel(const TabInfo& tab) const;
    // The keys of the tabs that the strip shows less than three quarters of.
    const QStringList& invisibleTabKeys() const { return _invisibleTabKeys; }
    void reportTabVisibility(const QString& key, double visibleFraction);
    // The same for every tab the strip shows, at once: linear in the number of tabs.
    void reportTabsVisibility(const QList<std::pair<QString, double>>& visibleFractions);
    // The tabs listed by the hidden-tab drop-down; empty when the host does not offer it.
    QList<int> hiddenTabIndexes() const;

signals:
    void invisibleTabKeysChanged();

private:
    void handleWindowEvent(WindowEvent event);
    QCoro::Task<> saveFrame(bool flush = false);
    QCoro::Task<> closeFlow();
    void checkMaximized();
    void syncPages();
    void showCurrentPage();
    void updateBarArea();

    QPointer<WindowContext> _context;
    QPointer<DesktopTabController> _controller;
    DesktopTabType _tabType;
    DesktopTabOptions _options;
    QPointer<TopLevelWindow> _window;
    int _windowId = -1;
    QWidget* _barArea;
    DesktopTabBar* _bar;
    QStackedWidget* _pageView;
    // The pages the page view shows, in tab order (an empty stand-in for a tab without page).
    QList<QPointer<QWidget>> _pages;
    QStringList _invisibleTabKeys;
    Debouncer* _scrollDebounce;
    bool _closing = false;
};
