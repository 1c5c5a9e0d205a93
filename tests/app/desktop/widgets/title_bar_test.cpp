#include "core_window.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/tabbar_theme.h"
#include "models/tabbar_constants.h"
#include "polish_counter.h"
#include "test_wait.h"
#include "utils/text_formats.h"

#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// A tab host in the main window of the stand-in core, its bar laid out offscreen.
class TitleBarTest : public CoreWindowTest {
protected:
    void TearDown() override {
        standin.setFlag("get_double_click_time", nullptr);
        CoreWindowTest::TearDown();
    }

    DesktopTab* makeHost(DesktopTabType type, QStringList keys, DesktopTabOptions options = {}, int width = 900) {
        auto& controller = registerDesktopTabController(context, type);
        for (const auto& key : keys)
            controller.add(TabInfo{.key = key, .label = key, .closable = key != u"Home"_qs, .page = new QWidget});
        return place(std::make_unique<DesktopTab>(context, &controller, std::move(options), engine.view()), width);
    }
    // In the window's view, so that it takes the window's theme.
    DesktopTab* place(std::unique_ptr<DesktopTab> host, int width) {
        _host = std::move(host);
        engine.view()->resize(width, 300);
        _host->setGeometry(0, 0, width, 300);
        _host->show();
        engine.view()->show();
        QCoreApplication::processEvents();
        return _host.get();
    }
    DesktopTabController& tabs() { return *_host->controller(); }
    DesktopTabBar* bar() { return _host->bar(); }
    // A point of the strip right of its last tab: the empty title bar.
    QPoint emptyBarPoint() {
        const auto strip = bar()->strip();
        return strip->mapTo(bar(), QPoint(strip->width() - 5, strip->height() / 2));
    }

    static void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons,
                      Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    static void tap(QWidget* target, QPoint local) {
        mouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton);
        mouse(target, QEvent::MouseButtonRelease, local, Qt::NoButton);
    }
    static void drag(QWidget* target, QPoint from) {
        mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(target, QEvent::MouseMove, from + QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
        mouse(target, QEvent::MouseButtonRelease, from + QPoint(30, 10), Qt::NoButton);
    }
    static void wheel(QWidget* target, int angle) {
        const QPointF at(5, 5);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }
    static QStringList rowTexts(PopupMenuRoute* route) {
        QStringList texts;
        for (auto row : route->menu()->rows())
            texts << row->findChild<QLabel*>(u"hiddenTabLabel"_qs)->text();
        return texts;
    }

    std::unique_ptr<DesktopTab> _host;
};

// Counts the widgets shown as windows of their own while it lives.
class WindowShowCounter : public QObject {
public:
    WindowShowCounter() { qApp->installEventFilter(this); }
    ~WindowShowCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) ++count;
        return false;
    }
};

TEST_F(TitleBarTest, BuildingTheBarShowsNoWindowOfItsOwn) {
    auto& controller = registerDesktopTabController(context, DesktopTabType::main);
    controller.add(TabInfo{.key = u"Home"_qs, .label = u"Home"_qs, .closable = false, .page = new QWidget});
    WindowShowCounter shown;
    DesktopTab host(context, &controller, DesktopTabOptions{}, nullptr);
    EXPECT_EQ(shown.count, 0);
    EXPECT_NE(host.bar()->closeButton(), nullptr);
}

// Made in a styled window, as the windows make it, the host styles each of its widgets once before it
// first paints: none is moved in, shown early or given a sheet of its own after it was styled.
TEST_F(TitleBarTest, MadeInAStyledWindowTheHostStylesEachWidgetOnce) {
    struct Case {
        DesktopTabType type;
        QStringList keys;
        bool tail;
    };
    for (const auto& [type, keys, tail] : {Case{DesktopTabType::main, {u"Home"_qs}, true},
                                           Case{DesktopTabType::remoteScreen, {u"A"_qs, u"B"_qs}, false}}) {
        SCOPED_TRACE(keys.join(u',').toStdString());
        CountedStyledWindow window(QSize(900, 300));
        auto& controller = registerDesktopTabController(context, type);
        DesktopTabOptions options;
        if (tail) options.tail = new ActionIcon(u":/assets/icons/settings.svg"_qs, u"Settings"_qs, [] {});
        auto host = new DesktopTab(context, &controller, std::move(options), &window.root);
        host->setGeometry(window.root.rect());
        // The pages are made where they are shown, as the main window makes its home page.
        for (const auto& key : keys)
            controller.add(TabInfo{.key = key, .label = key, .page = new QWidget(host->pageView())});
        EXPECT_EQ(window.shownUntilPainted(host), "");
        EXPECT_TRUE(host->isBarShown());
    }
}

TEST_F(TitleBarTest, DraggingTheEmptyBarMovesTheWindowButDraggingATabDoesNot) {
    makeHost(DesktopTabType::main, {u"Home"_qs, u"Settings"_qs});
    manager->setFrame(QRect(100, 100, 800, 600));
    manager->show();
    QSignalSpy moves(manager, &TopLevelWindow::draggingStarted);

    drag(bar(), emptyBarPoint());
    ASSERT_EQ(moves.size(), 1);
    // The offscreen platform has no move of its own: the bar moved the window with the pointer.
    if (!moves[0][0].toBool()) {
        EXPECT_EQ(manager->frame().topLeft(), QPoint(130, 110));
    }

    const auto items = bar()->items();
    ASSERT_EQ(items.size(), 2);
    drag(items[1], items[1]->rect().center());
    EXPECT_EQ(moves.size(), 1);
    // A press that never moved far enough is a tap, not a drag.
    tap(bar(), emptyBarPoint());
    EXPECT_EQ(moves.size(), 1);
}

TEST_F(TitleBarTest, QuickTapsOnTheEmptyBarMaximiseAndRestore) {
    struct Row {
        const char* name;
        int doubleClickTime;
        QList<bool> maximizedAfterEachTap;
    };
    const Row rows[] = {
        {"WithinTheDoubleClickTime", 60000, {false, true, false}},
        {"NeverWithin", 0, {false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin.setFlag("get_double_click_time", row.doubleClickTime);
        manager->unmaximize();
        context->registry().remove<DesktopTabController>({}, true);
        makeHost(DesktopTabType::main, {u"Home"_qs});
        manager->show();
        QList<bool> states;
        for (int i = 0; i < row.maximizedAfterEachTap.size(); ++i) {
            tap(bar(), emptyBarPoint());
            states << manager->isMaximized();
            EXPECT_EQ(context->stateGlobal().maximized().value(), manager->isMaximized());
        }
        EXPECT_EQ(states, row.maximizedAfterEachTap);
        _host.reset();
    }
}

TEST_F(TitleBarTest, WithoutMaximiseOrOnAnIncomingOnlyHomePageTapsDoNothing) {
    standin.setFlag("get_double_click_time", 60000);
    DesktopTabOptions options;
    options.showMaximize = false; // as the connection manager
    makeHost(DesktopTabType::cm, {u"1"_qs, u"2"_qs}, std::move(options));
    EXPECT_EQ(bar()->maximizeButton(), nullptr);
    tap(bar(), emptyBarPoint());
    tap(bar(), emptyBarPoint());
    EXPECT_FALSE(manager->isMaximized());

    _host.reset();
    standin.setFlag("is_incoming_only", true);
    makeHost(DesktopTabType::main, {u"Home"_qs, u"Settings"_qs});
    tabs().jumpTo(0);
    ASSERT_TRUE(eventually([this] { return !bar()->maximizeButton()->isEnabled(); }));
    tap(bar(), emptyBarPoint());
    tap(bar(), emptyBarPoint());
    EXPECT_FALSE(manager->isMaximized());
    // Away from the home page the button comes back.
    tabs().jumpTo(1);
    EXPECT_TRUE(eventually([this] { return bar()->maximizeButton()->isEnabled(); }));
}

TEST_F(TitleBarTest, TheMaximiseButtonFollowsTheWindowState) {
    makeHost(DesktopTabType::main, {u"Home"_qs});
    manager->show();
    auto button = bar()->maximizeButton();
    EXPECT_EQ(button->message(), u"Maximize"_qs);
    EXPECT_EQ(button->iconPath(), tabbarGlyphPath(TabbarGlyph::maximize));
    button->click();
    EXPECT_TRUE(manager->isMaximized());
    EXPECT_EQ(button->message(), u"Restore"_qs);
    EXPECT_EQ(button->iconPath(), tabbarGlyphPath(TabbarGlyph::restore));
    button->click();
    EXPECT_FALSE(manager->isMaximized());
    EXPECT_EQ(button->message(), u"Maximize"_qs);
}

TEST_F(TitleBarTest, TabsScrolledOutOfViewAreOfferedInTheDropDown) {
    QStringList keys;
    for (int i = 1; i <= 8; ++i)
        keys << u"peer-%1-with-a-long-name"_qs.arg(i);
    makeHost(DesktopTabType::remoteScreen, keys, {}, 500);
    // The last tab added is selected and scrolled into view; the first ones went out of it.
    ASSERT_TRUE(eventually([this] { return !_host->hiddenTabIndexes().isEmpty(); }));
    ASSERT_TRUE(eventually([this] { return !_host->hiddenTabIndexes().contains(7); }));
    EXPECT_TRUE(_host->hiddenTabIndexes().contains(0));
    EXPECT_TRUE(bar()->hiddenTabsButton()->isVisibleTo(bar()));

    // Selecting the first tab scrolls it back: it is no longer listed, the last ones are.
    tabs().jumpTo(0);
    ASSERT_TRUE(eventually([this] {
        const auto hidden = _host->hiddenTabIndexes();
        return !hidden.contains(0) && hidden.contains(7);
    }));

    // A closed tab is never listed.
    tabs().remove(7);
    EXPECT_FALSE(_host->hiddenTabIndexes().contains(7));
    EXPECT_TRUE(eventually([this, &keys] { return !_host->invisibleTabKeys().contains(keys[7]); }));

    // The drop-down lists the hidden tabs by their position among all tabs; a row selects its tab.
    const auto hidden = _host->hiddenTabIndexes();
    ASSERT_FALSE(hidden.isEmpty());
    bar()->showHiddenTabsMenu();
    PopupMenuRoute* route = nullptr;
    ASSERT_TRUE(eventually([this, &route] { return (route = openMenuRoute(bar())) != nullptr; }));
    QStringList expected;
    for (int index : hidden)
        expected << hiddenTabRowText(index, displayPeerText(tabs().state().tabs[index].label)); // a peer's text
    EXPECT_EQ(rowTexts(route), expected);
    static_cast<PopupMenuItem*>(route->menu()->rows().last())->tap();
    EXPECT_EQ(tabs().state().selected, hidden.last());
    EXPECT_TRUE(eventually([this] { return openMenuRoute(bar()) == nullptr; }));
}

// A tab added to many (a connection-manager client) touches its own item and the ones whose
// selection or divider changed; the others keep their widget and their place in the strip untouched.
TEST_F(TitleBarTest, AChangeOfOneTabLeavesTheOtherItemsInPlace) {
    QStringList keys;
    for (int i = 1; i <= 6; ++i)
        keys << u"peer-%1"_qs.arg(i);
    makeHost(DesktopTabType::remoteScreen, keys);
    const auto places = [this] {
        QHash<QWidget*, QRect> result;
        for (auto item : bar()->items()) result.insert(item, item->geometry());
        return result;
    };
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"a tab added", [this] { tabs().add(TabInfo{.key = u"peer-7"_qs, .label = u"peer-7"_qs, .page = new QWidget}); }},
        {"another tab selected", [this] { tabs().jumpTo(2); }},
        {"the last tab removed", [this] { tabs().remove(tabs().length() - 1); }},
    };
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(change);
        const auto before = places();
        apply();
        const auto now = places();
        qsizetype untouched = 0;
        for (auto it = now.begin(); it != now.end(); ++it)
            if (before.contains(it.key()) && before.value(it.key()) == it.value()) ++untouched;
        // At most the selected tab, its left neighbour (divider) and the tab that came or went change.
        EXPECT_GE(untouched, now.size() - 4);
        QStringList shown;
        int right = 0;
        for (auto item : bar()->items()) {
            shown << item->property("tabKey").toString();
            // Side by side, each as wide as it asks, the strip as wide as all of them.
            EXPECT_EQ(item->x(), right);
            EXPECT_EQ(item->width(), item->sizeHint().width());
            right = item->geometry().right() + 1;
        }
        EXPECT_EQ(bar()->strip()->widget()->width(), right);
        QStringList expected;
        for (const auto& tab : tabs().state().tabs) expected << tab.key;
        EXPECT_EQ(shown, expected);
    }
}

// An item that grows while shown (its tail's text got longer) pushes the items after it along, and
// one that shrinks pulls them back; the strip keeps its width at their sum.
TEST_F(TitleBarTest, AnItemWhoseTailChangesMovesTheItemsAfterIt) {
    QHash<QString, QPointer<QLabel>> tails;
    DesktopTabOptions options;
    options.tabTail = [&tails](const QString& key) {
        auto* tail = new QLabel(u"1"_qs);
        tails.insert(key, tail);
        return tail;
    };
    makeHost(DesktopTabType::remoteScreen, {u"peer-1"_qs, u"peer-2"_qs, u"peer-3"_qs}, std::move(options));
    const auto inARow = [this] {
        int right = 0;
        for (auto item : bar()->items()) {
            if (item->x() != right || item->width() != item->sizeHint().width()) return false;
            right = item->geometry().right() + 1;
        }
        return bar()->strip()->widget()->width() == right;
    };
    ASSERT_TRUE(eventually(inARow));
    ASSERT_TRUE(tails.value(u"peer-1"_qs));
    const int thirdAt = bar()->items()[2]->x();
    for (const auto& text : {u"1234567890"_qs, u"1"_qs}) {
        SCOPED_TRACE(text.toStdString());
        const int before = bar()->items()[0]->width();
        tails.value(u"peer-1"_qs)->setText(text);
        ASSERT_TRUE(eventually([this, before] { return bar()->items()[0]->width() != before; }));
        EXPECT_TRUE(eventually(inARow));
    }
    EXPECT_EQ(bar()->items()[2]->x(), thirdAt);
}

TEST_F(TitleBarTest, TheDropDownClosesATabThroughItsOwnCloseAction) {
    QStringList keys;
    for (int i = 1; i <= 8; ++i)
        keys << u"peer-%1-with-a-long-name"_qs.arg(i);
    auto& controller = registerDesktopTabController(context, DesktopTabType::fileTransfer);
    QStringList closed;
    for (const auto& key : keys)
        controller.add(TabInfo{.key = key, .label = key, .onClose = [&closed, &controller, key] {
                                   closed << key;
                                   controller.closeBy(key);
                               },
                               .page = new QWidget});
    place(std::make_unique<DesktopTab>(context, &controller, DesktopTabOptions{}, engine.view()), 500);
    ASSERT_TRUE(eventually([this] { return _host->hiddenTabIndexes().contains(0); }));
    bar()->showHiddenTabsMenu();
    PopupMenuRoute* route = nullptr;
    ASSERT_TRUE(eventually([this, &route] { return (route = openMenuRoute(bar())) != nullptr; }));
    auto first = route->menu()->rows().first();
    auto close = first->findChild<QAbstractButton*>(u"hiddenTabClose"_qs);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isVisibleTo(first)); // only while the pointer is over the row
    close->click();
    EXPECT_EQ(closed, QStringList{keys[0]});
    EXPECT_EQ(tabs().indexOf(keys[0]), -1);
    EXPECT_TRUE(eventually([this] { return openMenuRoute(bar()) == nullptr; }));
}

TEST_F(TitleBarTest, HiddenTabRowsAndTheInvisibleKeyRule) {
    EXPECT_EQ(hiddenTabRowText(3, u"D"_qs), u"4. D"_qs);

    struct Row {
        const char* name;
        QStringList before;
        QString key;
        double fraction;
        QStringList tabs;
        QStringList after;
    };
    const QStringList abcd{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs};
    const Row rows[] = {
        {"MostlyHiddenIsAdded", {}, u"D"_qs, 0.74, abcd, {u"D"_qs}},
        {"ThreeQuartersIsVisible", {u"D"_qs}, u"D"_qs, 0.75, abcd, {}},
        {"AddedOnce", {u"D"_qs}, u"D"_qs, 0.1, abcd, {u"D"_qs}},
        {"KeysOfClosedTabsGo", {u"X"_qs, u"A"_qs}, u"B"_qs, 0.0, abcd, {u"A"_qs, u"B"_qs}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(updateInvisibleTabKeys(row.before, row.key, row.fraction, row.tabs), row.after);
    }

    // The main window and the terminal never offer the drop-down, however narrow.
    makeHost(DesktopTabType::terminal, {u"1_1"_qs, u"1_2"_qs, u"1_3"_qs, u"1_4"_qs, u"1_5"_qs}, {}, 200);
    ASSERT_TRUE(eventually([this] { return !_host->invisibleTabKeys().isEmpty(); }));
    EXPECT_TRUE(_host->hiddenTabIndexes().isEmpty());
    EXPECT_FALSE(bar()->hiddenTabsButton()->isVisibleTo(bar()));
}

TEST_F(TitleBarTest, ABurstOfWheelNotchesMovesTheStripOnceByTheLastNotch) {
    QStringList keys;
    for (int i = 1; i <= 10; ++i)
        keys << u"peer-%1-with-a-long-name"_qs.arg(i);
    makeHost(DesktopTabType::remoteScreen, keys, {}, 500);
    auto& scroll = tabs().scrollController();
    const auto near = [&scroll](double target) { return std::abs(scroll.offset() - target) < 0.5; };
    // The last tab added is selected: the strip ends scrolled to its end.
    ASSERT_TRUE(eventually([&] { return scroll.maxScrollExtent() > 200 && near(scroll.maxScrollExtent()); }));
    const double end = scroll.maxScrollExtent();

    const auto viewport = bar()->strip()->viewport();
    for (int i = 0; i < 3; ++i)
        wheel(viewport, 120); // three notches away from the user: back towards the start
    const double expected = end - tabbar::kWheelScrollFactor * tabbar::kWheelNotchPixels;
    EXPECT_TRUE(eventually([&] { return near(expected); }));
    EXPECT_EQ(bar()->strip()->horizontalScrollBar()->value(), qRound(expected));

    // On beyond the end stops at the end.
    for (int i = 0; i < 2; ++i)
        wheel(viewport, -600);
    EXPECT_TRUE(eventually([&] { return near(end); }));
}

TEST_F(TitleBarTest, TabsShowCloseOnHoverAndHandRightClicksToTheMenu) {
    QStringList menus;
    DesktopTabOptions options;
    options.onTabMenu = [&menus](const QString& key, QPoint) { menus << key; };
    makeHost(DesktopTabType::remoteScreen, {u"A"_qs, u"B"_qs}, std::move(options));
    const auto items = bar()->items();
    ASSERT_EQ(items.size(), 2);
    auto close = items[0]->findChild<QWidget*>(u"tabClose"_qs);
    EXPECT_FALSE(close->isVisibleTo(items[0]));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(items[0], &enter);
    EXPECT_TRUE(close->isVisibleTo(items[0]));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(items[0], &leave);
    EXPECT_FALSE(close->isVisibleTo(items[0]));

    mouse(items[1], QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(menus, QStringList{u"B"_qs});

    // Without a menu builder a right click does nothing; a non-closable tab never shows its button.
    _host.reset();
    context->registry().remove<DesktopTabController>({}, true);
    makeHost(DesktopTabType::main, {u"Home"_qs, u"Settings"_qs});
    const auto mainItems = bar()->items();
    mouse(mainItems[0], QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    QCoreApplication::sendEvent(mainItems[0], &enter);
    EXPECT_FALSE(mainItems[0]->findChild<QWidget*>(u"tabClose"_qs)->isVisibleTo(mainItems[0]));
    EXPECT_EQ(menus.size(), 1);
}

// A tab's menu opens at the pointer as a context menu does, not over the tab it belongs to; near a
// screen edge it opens the other way, and it never leaves the screen.
TEST(RightMenuPosition, OpensBelowRightOfThePointerAndStaysOnScreen) {
    const QRectF screen(0, 0, 1000, 800);
    const QSizeF menu(200, 150);
    struct Case {
        const char* name;
        QPointF at;
        QPointF expected;
    } const cases[] = {
        {"room everywhere", {300, 20}, {300, 20}},
        {"at the right edge: to the left", {950, 20}, {750, 20}},
        {"at the bottom: upwards", {300, 780}, {300, 630}},
        {"in the bottom right corner", {990, 790}, {790, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rightMenuPosition(c.at, menu, screen), c.expected);
    }
    // Taller than the space on both sides of the pointer: inside the screen, from its bottom up.
    EXPECT_EQ(rightMenuPosition({300, 400}, {200, 500}, screen), QPointF(300, 300));
    // A second screen to the left of the first: its own coordinates.
    EXPECT_EQ(rightMenuPosition({-10, 5}, menu, QRectF(-1280, 0, 1280, 1024)), QPointF(-210, 5));
}

TEST_F(TitleBarTest, ARightMenuOpensAtThePointerAndOnlyOneAtATime) {
    makeHost(DesktopTabType::remoteScreen, {u"A"_qs});
    const auto rows = [] {
        return QList<QWidget*>{new PopupMenuItem(new QLabel(u"Close"_qs), {}, 32)};
    };
    const QPoint at(300, 20); // on a tab at the top of the screen
    showRightMenu(_host.get(), rows(), at);
    auto first = QPointer<PopupMenuRoute>(engine.view()->findChild<PopupMenuRoute*>(u"rightMenu"_qs));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->geometry().topLeft(), at);

    const auto closeSecond = showRightMenu(_host.get(), rows(), at);
    EXPECT_TRUE(eventually([&first] { return !first || !first->isVisible(); }));
    auto second = QPointer<PopupMenuRoute>(openMenuRoute(_host.get()));
    ASSERT_TRUE(second);
    closeSecond();
    EXPECT_TRUE(eventually([&second] { return !second || !second->isVisible(); }));
}

TEST_F(TitleBarTest, WindowButtonsTakeTheTitleBarColours) {
    makeHost(DesktopTabType::remoteScreen, {u"A"_qs});
    auto close = bar()->closeButton();
    auto minimize = bar()->minimizeButton();
    EXPECT_EQ(minimize->hoverColor(), TabbarTheme::of(Brightness::light).buttonHover);
    EXPECT_EQ(close->hoverColor(), QColor::fromRgba(ActionIconStyle::kCloseHover));
    EXPECT_EQ(close->iconColor(), TabbarTheme::of(Brightness::light).idleIcon);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(close, &enter);
    EXPECT_EQ(close->iconColor(), QColor(Qt::white));

    ActionIcon disabled(tabbarGlyphPath(TabbarGlyph::close), u"Close"_qs, {});
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_EQ(disabled.iconColor(), QColor(Qt::gray));

    context->themeMode().set(ThemeMode::dark);
    EXPECT_EQ(minimize->hoverColor(), TabbarTheme::of(Brightness::dark).buttonHover);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(close, &leave);
    EXPECT_EQ(close->iconColor(), TabbarTheme::of(Brightness::dark).idleIcon);
}

} // namespace
