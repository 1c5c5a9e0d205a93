/*
 * Keeps one window's tab bar and page stack in step with its tab controller and with the window
 * itself. Controller changes arrive as signals and run through syncPages and showCurrentPage,
 * while window events go to handleWindowEvent, which updates the shared StateGlobal and starts the
 * saveFrame and closeFlow coroutines. The tab bar calls back in for dragging, wheel steps,
 * title-bar taps and visibility reports, and the hidden-tab list is built from those reports.
 * Controller, context and window are held weakly and checked before use, because they may go
 * before the tab host does, and the host itself may go while a coroutine waits.
 */
#include "desktop/widgets/desktop_tab.h"

#include "common/window_position.h"
#include "debouncer.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "detach.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/desktop_tab_controller.h"
#include "models/platform_model.h"
#include "models/tabbar_constants.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QDateTime>
#include <QStackedWidget>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {
// Lets a new close request through again once the running close flow ends, however it ends.
struct ClosingScope {
    bool* flag;
    QPointer<QObject> owner;
    ~ClosingScope() {
        // The flag is a member of the owner, and a flow suspended at a co_await can outlast it.
        // Writing through the pointer is valid only while the owner still exists.
        if (owner) *flag = false;
    }
};

// The page view sizes itself by the page it shows, and fills whatever height it gets. QStackedLayout
// asks every page for its sizes, with height-for-width (and a widget with a layout is asked through
// that layout): with thousands of tabs (connection-manager clients) each layout pass walked every
// page, and each new tab cost more than the one before.
class CurrentPageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    // Without a current page the invalid QSize tells the layout that there is no preference.
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QSize();
    }
    bool hasHeightForWidth() const override { return false; }
};

bool isSessionWindowType(WindowType type) {
    return type != WindowType::Main && type != WindowType::Unknown;
}

// The time of the last tap on a title bar, one for all title bars of a window.
struct LastTitleBarTap {
    // Zero makes the first tap a single one: the time since it is far longer than a double-click
    // interval.
    qint64 msSinceEpoch = 0;
};

// The kinds whose title bar offers the drop-down of hidden tabs.
bool offersHiddenTabs(DesktopTabType type) {
    // There is no default label, so a compiler that checks enum switches can point out a new kind
    // that has not been sorted into either group.
    switch (type) {
    case DesktopTabType::remoteScreen:
    case DesktopTabType::fileTransfer:
    case DesktopTabType::viewCamera:
    case DesktopTabType::portForward:
    case DesktopTabType::cm:
        return true;
    case DesktopTabType::main:
    case DesktopTabType::terminal:
    case DesktopTabType::install:
        break;
    }
    return false;
}
} // namespace

QStringList updateInvisibleTabKeys(QStringList keys, const QString& key, double visibleFraction,
                                   const QStringList& tabKeys) {
    // The limit itself counts as visible: 0.75 removes the key, 0.74 adds it. Keys of closed tabs
    // are not looked for on this path; they go with the next report of a hidden tab.
    if (visibleFraction >= kTabVisibleFraction) {
        keys.removeAll(key);
        return keys;
    }
    if (!keys.contains(key)) keys.append(key);
    // Runs after the append, so a late report from a tab that is already closed leaves no entry.
    // With keys a, b, a report of c at 0.2 and the tabs b, c, the result is b, c.
    keys.removeIf([&tabKeys](const QString& listed) { return !tabKeys.contains(listed); });
    return keys;
}

QString hiddenTabRowText(int index, const QString& label) {
    // The index counts from 0 and the row from 1: index 0 with label "x" gives "1. x".
    return QString::number(index + 1) + u". "_qs + label;
}

DesktopTabController& registerDesktopTabController(WindowContext* context, DesktopTabType type) {
    QPointer<WindowContext> guard = context;
    // Wraps a core query so that it is asked at each call, not once at registration. When the
    // context is gone the answer is false.
    const auto ask = [guard](bool (QuorvaneImpl::*question)()) {
        return [guard, question] { return guard && (guard->platformFFI().bind().*question)(); };
    };
    DesktopTabController::Services services{ask(&QuorvaneImpl::isIncomingOnly),
                                            ask(&QuorvaneImpl::isOutgoingOnly)};
    // The registry owns the controller; the hook below and the caller merely refer to it.
    auto& controller =
        context->registry().put(std::make_unique<DesktopTabController>(type, std::move(services)));
    // The common UI's close-connection closes the tab of a peer, or the selected one.
    context->ui()->hooks.closeTab =
        [tabs = QPointer<DesktopTabController>(&controller)](std::optional<QString> peerId) {
            // The hook can outlive the controller, for example when a second registration replaces
            // it, so a dead pointer makes the call do nothing.
            if (tabs) tabs->closeBy(std::move(peerId));
        };
    return controller;
}

// Both context and controller must be non-null here, as they are dereferenced without a check. The
// checks in the other methods are for objects destroyed later.
DesktopTab::DesktopTab(WindowContext* context, DesktopTabController* controller, DesktopTabOptions options,
                       QWidget* parent)
    : QWidget(parent), _context(context), _controller(controller), _tabType(controller->tabType()),
      _options(std::move(options)), _barArea(new QWidget(this)), _pageView(new CurrentPageStack(this)),
      _scrollDebounce(new Debouncer(tabbar::kWheelDebounce, this)) {
    setObjectName(u"DesktopTab"_qs);
    // A window of the main kinds keeps _windowId at -1. When neither lookup finds a window,
    // _window stays null and the window operations do nothing.
    if (isMainWindow()) {
        _window = MainWindowManager::of(context->engine());
    } else if (const auto multiWindow = MultiWindowController::of(context->engine())) {
        _window = multiWindow->window();
        _windowId = multiWindow->windowId();
    }

    // The bar reads the host's context, controller and options in its own constructor, so these
    // must be set before it is created.
    _bar = new DesktopTabBar(this, _barArea);
    auto barLayout = new QVBoxLayout(_barArea);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(_bar);
    if (isMainOrInstall(_tabType)) {
        _bar->setFixedHeight(tabbar::kMainTitleBarHeight);
        auto divider = new QFrame(_barArea);
        divider->setObjectName(u"tabBarDivider"_qs);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(tabbar::kMainDividerHeight);
        barLayout->addWidget(divider);
    } else {
        _bar->setFixedHeight(tabbar::kBarHeight);
    }

    _pageView->setObjectName(u"tabPageView"_qs);
    if (_tabType == DesktopTabType::remoteScreen)
        _pageView->setStyleSheet(u"#tabPageView { background: black; }"_qs);
    // The builder may nest the page view inside other widgets. Pages are still added to _pageView
    // itself, so the rest of the class does not depend on the wrapper.
    QWidget* pageArea = _options.pageViewBuilder ? _options.pageViewBuilder(_pageView) : _pageView;
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_barArea);
    layout->addWidget(pageArea, 1);

    // Paired with the detach in the destructor.
    _controller->pageController().attach();
    connect(&_controller->pageController(), &TabPageController::pageChanged, this,
            [this] { showCurrentPage(); });
    connect(_controller, &DesktopTabController::stateChanged, this, [this] {
        syncPages();
        updateBarArea();
    });
    connect(&context->stateGlobal().showTabBar, &ObservableBase::changed, this, [this] { updateBarArea(); });
    // The signals connected above tell only of later changes, so the tabs and bar state that exist
    // already are applied by hand.
    syncPages();
    updateBarArea();

    if (_window)
        connect(_window, &TopLevelWindow::windowEvent, this,
                [this](WindowEvent event) { handleWindowEvent(event); });
    // A window maximised before the connection above was made sent its event unheard; this later
    // look at the window corrects the state. The timer is bound to this object and is dropped if
    // it is destroyed first.
    QTimer::singleShot(tabbar::kMaximizedCheckDelay, this, [this] { checkMaximized(); });
}

DesktopTab::~DesktopTab() {
    if (_controller) _controller->pageController().detach();
}

bool DesktopTab::isBarShown() const {
    // isHidden looks at the bar area's own flag, so the answer is right even before the window is
    // shown; isVisible would be false until then.
    return !_barArea->isHidden();
}

void DesktopTab::updateBarArea() {
    if (!_context || !_controller) return;
    bool shown = _context->stateGlobal().showTabBar.value();
    // Windows 7 draws the system title bar: a main window with only its home tab needs no bar.
    if (_context->kUseCompatibleUiMode() && _controller->length() == 1 && isMainOrInstall(_tabType))
        shown = false;
    // Shown with the host anyway: showing it now would lay out and style the bar before the host is
    // in its window.
    if (_barArea->isVisibleTo(this) != shown) _barArea->setVisible(shown);
}

void DesktopTab::syncPages() {
    if (!_controller) return;
    const auto& tabs = _controller->state().tabs;
    const auto pageOf = [this](const TabInfo& tab) -> QPointer<QWidget> {
        // A tab without a page gets an empty widget, which keeps _pages and the tabs index for
        // index. In a full rebuild such a tab gets a new one and the previous one is removed as a
        // page no longer kept.
        return tab.page ? tab.page : QPointer<QWidget>(new QWidget(_pageView));
    };
    // Pages keep their state while tabs are added one at a time; any other change rebuilds the list
    // (the connection manager rebuilds every time).
    if (_tabType != DesktopTabType::cm && _pages.size() == tabs.size()) return;
    // The count alone tells that one tab was added, and the new tab is taken to be the last. With
    // 2 pages and 3 tabs, the third tab's page is appended and the first two are not touched.
    if (_tabType != DesktopTabType::cm && tabs.size() == _pages.size() + 1) {
        _pages.append(pageOf(tabs.last()));
        _pageView->addWidget(_pages.last());
    } else {
        // Only the pages that came or went are touched: the view shows a page by pointer, so the
        // stack's order does not matter, and a window with thousands of tabs stays quick.
        QList<QPointer<QWidget>> pages;
        QSet<QWidget*> kept;
        for (const auto& tab : tabs) {
            pages.append(pageOf(tab));
            kept.insert(pages.last());
        }
        // Holds the old pages that stay, so that they are not added twice. From pages A, B, C to
        // tabs B, C, D: A is removed, B and C stay in the stack, D is added, and _pages becomes B,
        // C, D.
        QSet<QWidget*> shown;
        for (const auto& old : std::as_const(_pages)) {
            // A page destroyed elsewhere has already left the stack by itself.
            if (!old) continue;
            if (kept.contains(old)) {
                shown.insert(old);
                continue;
            }
            // A page whose tab is gone goes with it.
            _pageView->removeWidget(old);
            // Taking a page out of the stack does not delete it. The deletion waits for the event
            // loop, as the change may have been started by code still running in that page.
            old->deleteLater();
        }
        for (const auto& page : std::as_const(pages))
            if (page && !shown.contains(page)) _pageView->addWidget(page);
        _pages = std::move(pages);
    }
    // Adding or removing pages can make the stack choose another current page, so the controller's
    // choice is applied again.
    showCurrentPage();
}

void DesktopTab::showCurrentPage() {
    if (!_controller || _pages.isEmpty()) return;
    // The controller's page can be past the end while tabs are going: page 3 of 3 pages shows
    // index 2. The empty list is ruled out above because clamp needs an upper bound not below the
    // lower one.
    const int page = std::clamp(_controller->pageController().page(), 0, static_cast<int>(_pages.size()) - 1);
    if (_pages[page]) _pageView->setCurrentWidget(_pages[page]);
}

void DesktopTab::checkMaximized() {
    if (!_window || !_context) return;
    const bool maximized = _window->isMaximized();
    if (!isMainWindow()) qvLog(u"isMaximized "_qs + (maximized ? u"true"_qs : u"false"_qs));
    auto& state = _context->stateGlobal();
    if (maximized != state.maximized().value()) state.setMaximized(maximized);
}

void DesktopTab::handleWindowEvent(WindowEvent event) {
    if (!_context) return;
    auto& state = _context->stateGlobal();
    switch (event) {
    case WindowEvent::minimized:
        state.isMinimized = true;
        state.setMaximized(false);
        break;
    case WindowEvent::restored:
        state.isMinimized = false;
        break;
    case WindowEvent::maximized:
    case WindowEvent::unmaximized:
        state.isMinimized = false;
        state.setMaximized(event == WindowEvent::maximized);
        detach(saveFrame(), u"saveFrame: "_qs);
        break;
    case WindowEvent::focused:
        state.isFocused.set(true);
        break;
    case WindowEvent::blurred:
        state.isFocused.set(false);
        break;
    case WindowEvent::moved:
    case WindowEvent::resized:
        detach(saveFrame(), u"saveFrame: "_qs);
        break;
    case WindowEvent::closeRequested:
        if (_closing) break; // one close flow at a time: a second request would ask twice
        // Set before the coroutine starts, so that a request arriving while it waits is turned
        // away. ClosingScope clears it when the flow returns or throws.
        _closing = true;
        detach(closeFlow(), u"close flow: "_qs);
        break;
    case WindowEvent::enteredFullscreen:
    case WindowEvent::leftFullscreen:
    case WindowEvent::closed:
        break;
    }
}

QCoro::Task<> DesktopTab::saveFrame(bool flush) {
    QPointer<WindowContext> context = _context;
    if (!context) co_return;
    std::optional<WindowType> type;
    std::optional<int> windowId;
    if (_tabType == DesktopTabType::main) {
        type = WindowType::Main;
    } else if (context->currentWindowType && isSessionWindowType(*context->currentWindowType) &&
               context->currentWindowId) {
        type = context->currentWindowType;
        windowId = context->currentWindowId;
    } else {
        co_return; // the connection manager and the install page keep no frame here
    }
    // Nothing thrown by the save leaves this coroutine, so a failed save is logged and the close
    // flow that awaits it still goes on.
    try {
        co_await saveWindowPosition(context, *type, windowId, flush);
    } catch (...) {
        qvLog(u"Error saving window position: "_qs + currentExceptionLogText());
    }
}

QCoro::Task<> DesktopTab::closeFlow() {
    ClosingScope scope{&_closing, this};
    QPointer<DesktopTab> self = this;
    // Saved while the window still stands as the user left it, before anything below shows,
    // empties or hides it.
    co_await saveFrame(true);
    // The host may have been destroyed during the wait. The local self is tested first, since
    // reading a member would already be invalid then.
    if (!self || !_context) co_return;
    QPointer<WindowContext> context = _context;

    if (isMainWindow()) {
        auto& manager = context->multiWindowManager();
        if (manager.activeWindows().contains(0)) co_await manager.unregisterActiveWindow(0);
        if (!self) co_return;
        // The main window is hidden, not closed: the process goes on.
        if (_window) _window->hide();
        co_return;
    }

    if (_controller && _controller->length() > 0) {
        qvLog(u"close not empty multiwindow from taskbar"_qs);
        // The request can come while the window is minimised or behind others; it is brought
        // forward so that the handler's question can be seen.
        if (_window) {
            _window->show();
            _window->focus();
        }
        if (_options.onWindowCloseButton) {
            const auto answer = co_await _options.onWindowCloseButton();
            if (!self) co_return;
            // Only an explicit false stops the close: an empty optional does not compare equal to
            // false, so no answer goes on to clear the tabs.
            if (answer == false) co_return;
        }
        if (_controller) _controller->clear();
    }
    if (_window) _window->hide();
    // For window id 3 the argument is {"id":3}.
    const auto argument = QString::fromStdString(nlohmann::ordered_json{{"id", _windowId}}.dump());
    co_await context->multiWindowManager().call(WindowType::Main, u"hide"_qs, argument);
}

QCoro::Task<> DesktopTab::closeWindow() {
    QPointer<DesktopTab> self = this;
    if (_options.onWindowCloseButton) {
        const auto answer = co_await _options.onWindowCloseButton();
        if (!self || answer == false) co_return;
    }
    requestWindowClose();
}

void DesktopTab::requestWindowClose() {
    // The window is looked up when the timer fires, not now, so one that has gone in the meantime
    // is left alone. The delay also lets the click handler that asked for the close finish first.
    QTimer::singleShot(0, this, [this] {
        if (_window) _window->close();
    });
}

bool DesktopTab::toggleMaximize() {
    if (!_window) return false;
    // The direction comes from the window's real state, not from StateGlobal, which may lag behind
    // it.
    const bool maximize = !_window->isMaximized();
    if (maximize)
        _window->maximize();
    else
        _window->unmaximize();
    // Recorded at once so that the bar's button changes without waiting for the window event; the
    // event later sets the same value.
    if (_context) _context->stateGlobal().setMaximized(maximize);
    return maximize;
}

void DesktopTab::minimizeWindow() {
    if (_window) _window->minimize();
}

bool DesktopTab::startDragging() {
    return _window && _window->startDragging();
}

void DesktopTab::moveWindowBy(QPoint delta) {
    // Moves the frame and keeps its size: a frame at (100, 50) moved by (3, -2) goes to (103, 48).
    // A zero step is dropped to spare the window a needless frame change.
    if (_window && !delta.isNull()) _window->setFrame(_window->frame().translated(delta));
}

bool DesktopTab::canMaximize() const {
    if (!_options.showMaximize) return false;
    if (!_context || !_context->platformFFI().hasBind()) return true;
    try {
        // Both conditions must hold to refuse. Without a bound core, or when the query throws,
        // maximising stays on offer.
        return !(_context->core().isIncomingOnly() && isInHomePage(_context));
    } catch (...) {
        qvLog(u"is_incoming_only: "_qs + currentExceptionLogText());
        return true;
    }
}

void DesktopTab::onTitleBarTap() {
    if (!_context || !canMaximize()) return; // taken and ignored
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Qt's interval is the fallback when the core is not bound or its query fails.
    int doubleClickTime = QApplication::doubleClickInterval();
    try {
        if (_context->platformFFI().hasBind()) doubleClickTime = _context->core().getDoubleClickTime();
    } catch (...) {
        qvLog(u"get_double_click_time: "_qs + currentExceptionLogText());
    }
    auto& registry = _context->registry();
    auto last = registry.findOrNull<LastTitleBarTap>();
    if (!last) last = &registry.put(std::make_unique<LastTitleBarTap>(), {}, true);
    // With an interval of 500, taps at 1000 and 1400 are 400 apart and toggle the window; taps
    // exactly 500 apart count as two single ones.
    const bool isDoubleClick = now - last->msSinceEpoch < doubleClickTime;
    last->msSinceEpoch = now;
    if (isDoubleClick) toggleMaximize();
}

void DesktopTab::onStripWheel(double delta) {
    if (!_controller || _controller->scrollController().maxScrollExtent() <= 0) return;
    _scrollDebounce->run([this, delta] {
        // The debounced call runs later, so the controller is checked again and the offset and
        // extent are read afresh; tabs may have closed since the wheel event.
        if (!_controller) return;
        auto& scroll = _controller->scrollController();
        // The strip's own bounds hold the offset: no overscroll to spring back from.
        const double target =
            std::clamp(scroll.offset() + tabbar::kWheelScrollFactor * delta, 0.0, scroll.maxScrollExtent());
        // With a factor of 2.5, offset 100 and delta 40 the target is 200, or 150 when that is the
        // furthest the strip can scroll.
        scroll.animateTo(target, tabbar::kWheelScrollDuration);
    });
}

QString DesktopTab::tabLabel(const TabInfo& tab) const {
    return _options.labelGetter ? _options.labelGetter(tab.label) : tab.label;
}

void DesktopTab::reportTabVisibility(const QString& key, double visibleFraction) {
    if (!_controller) return;
    QStringList tabKeys;
    for (const auto& tab : _controller->state().tabs)
        tabKeys.append(tab.key);
    auto keys = updateInvisibleTabKeys(_invisibleTabKeys, key, visibleFraction, tabKeys);
    // The bar updates its drop-down button on the signal, so an unchanged list stays silent.
    if (keys == _invisibleTabKeys) return;
    _invisibleTabKeys = std::move(keys);
    emit invisibleTabKeysChanged();
}

void DesktopTab::reportTabsVisibility(const QList<std::pair<QString, double>>& visibleFractions) {
    if (!_controller) return;
    QStringList keys = _invisibleTabKeys;
    // Mirrors the list for quick lookups, while the list keeps the order. Both must change
    // together in the loop.
    QSet<QString> listed(keys.begin(), keys.end());
    bool anyInvisible = false;
    for (const auto& [key, fraction] : visibleFractions) {
        if (fraction >= kTabVisibleFraction) {
            // The list is walked only for a key known to be in it; otherwise every visible tab
            // would cost a pass over the whole list.
            if (listed.remove(key)) keys.removeAll(key);
        } else {
            anyInvisible = true;
            if (!listed.contains(key)) {
                keys.append(key);
                listed.insert(key);
            }
        }
    }
    // As each report of a hidden tab does: keys of tabs that are gone go.
    if (anyInvisible) {
        // With a, b listed, reports of a at 1.0 and c at 0.3, and the tabs a, c: a is removed, c
        // is appended, and b is dropped here, which leaves c.
        QSet<QString> present;
        for (const auto& tab : _controller->state().tabs) present.insert(tab.key);
        keys.removeIf([&present](const QString& listedKey) { return !present.contains(listedKey); });
    }
    if (keys == _invisibleTabKeys) return;
    _invisibleTabKeys = std::move(keys);
    emit invisibleTabKeysChanged();
}

QList<int> DesktopTab::hiddenTabIndexes() const {
    QList<int> indexes;
    if (!_controller || _controller->length() <= 1 || !offersHiddenTabs(_tabType)) return indexes;
    const auto& tabs = _controller->state().tabs;
    // The tabs are walked, not the key list, so the indexes come out in strip order: keys d, b
    // among tabs a, b, c, d give 1, 3. A key whose tab has closed matches nothing and yields no
    // index.
    const QSet<QString> invisible(_invisibleTabKeys.begin(), _invisibleTabKeys.end());
    for (int i = 0; i < tabs.size(); ++i)
        if (invisible.contains(tabs[i].key)) indexes.append(i);
    return indexes;
}
