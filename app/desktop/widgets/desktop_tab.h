#pragma once

#include "desktop/widgets/desktop_tab_controller.h"
#include "top_level_window.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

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
    // A secondary-button press on a tab: its key and the pointer's global position.
    std::function<void(const QString& key, QPoint globalPosition)> onTabMenu;
};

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
    bool _closing = false;
};
