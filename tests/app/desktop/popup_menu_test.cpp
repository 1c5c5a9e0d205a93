/*
 * Drives popup menus from bare placement arithmetic up to a menu awaited through a coroutine. Most
 * tests turn entries into row widgets with buildMenuRows, show them in a panel and click them with
 * simulated Qt mouse events. Pop, dismiss and action callbacks append to one log in the fixture,
 * so comparing the whole log checks their order as well as their number. Switches read and write
 * through coroutines, which is why those tests run the event loop before they look at a value.
 */
#include "await_task.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "screens.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include <QCoro/QCoroTimer>

#include <memory>

namespace {

// One row of the placement table: the input of popupMenuPosition and the top left corner expected
// for the menu. The name is printed only on failure.
struct PlacementCase {
    const char* name;
    QRectF anchor;
    QSizeF size;
    Qt::LayoutDirection direction;
    QPointF expected;
};

TEST(PopupMenuPlacement, InsideTheNearestScreen) {
    const QList<QRectF> screens = {QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1024)};
    const QSizeF menu(200, 300);
    // The screen is the one whose centre lies nearest the anchor's centre, and the menu is then
    // shifted to fit inside it. Anchor centre (1855, 105) is about 986 from the first screen's
    // centre (960, 520) but about 814 from the second's (2560, 512), so x moves from 1850 to 1920
    // although the anchor lies on the first screen. Right to left, the menu's right edge meets the
    // anchor's: 500 + 40 - 200 = 340.
    const std::vector<PlacementCase> cases = {
        {"at the anchor", QRectF(100, 100, 10, 10), menu, Qt::LeftToRight, {100, 100}},
        {"right to left", QRectF(500, 100, 40, 10), menu, Qt::RightToLeft, {340, 100}},
        {"near the right edge", QRectF(1600, 100, 10, 10), QSizeF(400, 300), Qt::LeftToRight, {1520, 100}},
        {"nearest screen by centre", QRectF(1850, 100, 10, 10), menu, Qt::LeftToRight, {1920, 100}},
        {"below the bottom", QRectF(100, 1200, 10, 10), menu, Qt::LeftToRight, {100, 740}},
        {"above the top", QRectF(100, -80, 10, 10), menu, Qt::LeftToRight, {100, 0}},
        {"left of the screen", QRectF(-50, 10, 10, 10), menu, Qt::LeftToRight, {0, 10}},
        {"second screen", QRectF(3150, 1000, 10, 10), menu, Qt::LeftToRight, {3000, 724}},
        {"may touch the edges", QRectF(1720, 740, 1, 1), menu, Qt::LeftToRight, {1720, 740}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popupMenuPosition(c.anchor, c.size, screens, c.direction), c.expected) << c.name;
}

// The anchor's centre (150, 50) is exactly 100 from both screen centres, (50, 50) and (250, 50).
// The first in the list is taken, and the 80 wide menu is pulled back to 100 - 80 = 20.
TEST(PopupMenuPlacement, FirstScreenWinsTies) {
    const QList<QRectF> screens = {QRectF(0, 0, 100, 100), QRectF(200, 0, 100, 100)};
    EXPECT_EQ(popupMenuPosition(QRectF(140, 40, 20, 20), QSizeF(80, 20), screens), QPointF(20, 40));
}

QWidget* textLabel(const QString& text) {
    auto label = new QLabel(text);
    label->setObjectName(text);
    return label;
}

// The builder keeps the raw styles pointer and can run again when an entry's enabled state
// changes, so the vector must outlive the entry and its rows. Each run records the style it was
// given, which makes styles.back() the one currently shown.
MenuEntryButton::LabelBuilder labelOf(QString text, std::vector<MenuTextStyle>* styles = nullptr) {
    return [text, styles](const MenuTextStyle& style) {
        if (styles) styles->push_back(style);
        return textLabel(text);
    };
}

// Returns the button directly inside the row, not one nested deeper, or null if there is none.
QAbstractButton* entryContent(QWidget* row) {
    return row->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

class PopupMenuTest : public UiFixture {
protected:
    // A menu panel placed by the test, which records how often it was closed.
    PopupMenu* panel(QList<QWidget*> rows, bool canPop = true) {
        auto menu = new PopupMenu(std::move(rows), engine.view());
        // The handler only logs and leaves the panel open, so a test can click the same menu again
        // after it has "closed". With canPop false no handler is set, which stands for a menu that
        // cannot close.
        if (canPop) menu->setPopHandler([this] { log.push_back(u"pop"_qs); });
        menu->resize(menu->sizeHint());
        menu->show();
        return menu;
    }
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Tests that need other dimensions change a copy, so rows built from this one keep the
    // defaults.
    MenuConfig config;
    // Callbacks append here through a captured fixture pointer. Tests clear it between clicks to
    // compare one click at a time.
    std::vector<QString> log;
};

TEST_F(PopupMenuTest, ButtonEntryEnabledAndDisabled) {
    std::vector<MenuTextStyle> styles;
    auto enabled = std::make_shared<Observable<bool>>(false);
    // The options are, in order, whether a click closes the menu, what to call on that dismissal,
    // and the observable enabled state. The state starts false, so the first label is built in the
    // disabled style.
    auto entry = std::make_shared<MenuEntryButton>(
        labelOf(u"Copy"_qs, &styles), [this] { log.push_back(u"action"_qs); },
        MenuEntryBase::Options{true, [this] { log.push_back(u"dismissed"_qs); }, enabled});
    auto plain =
        std::make_shared<MenuEntryButton>(labelOf(u"Paste"_qs), [this] { log.push_back(u"paste"_qs); });
    auto menu = panel(buildMenuRows({entry, plain}, engine.view(), config));
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles.back(), MenuEntryBase::disabledStyle());

    // Disabled: the press reaches the row, which closes the menu and runs nothing else.
    click(entryContent(menu->rows()[0]));
    EXPECT_EQ(log, (std::vector<QString>{u"pop"_qs}));

    // Changing the observable rebuilds the label at once; no event loop runs before the next
    // check.
    enabled->set(true);
    EXPECT_EQ(styles.back(), MenuEntryBase::enabledStyle(engine.view()));
    log.clear();
    click(entryContent(menu->rows()[0]));
    // A button entry closes the menu first and runs its action last, so the action already finds
    // the menu popped. A plain PopupMenuItem does it the other way round.
    EXPECT_EQ(log, (std::vector<QString>{u"pop"_qs, u"dismissed"_qs, u"action"_qs}));

    // Without `enabled` an entry is enabled; without dismissOnClicked the menu stays open.
    ASSERT_TRUE(plain->enabled());
    EXPECT_TRUE(plain->isEnabled());
    log.clear();
    click(entryContent(menu->rows()[1]));
    EXPECT_EQ(log, (std::vector<QString>{u"paste"_qs}));
}

TEST_F(PopupMenuTest, PlainItemRunsTapBeforeClosingAndStaysWhenItCannotClose) {
    auto item = new PopupMenuItem(textLabel(u"Open"_qs), [this] { log.push_back(u"tap"_qs); });
    panel({item});
    click(item);
    EXPECT_EQ(log, (std::vector<QString>{u"tap"_qs, u"pop"_qs}));

    log.clear();
    auto lone = new PopupMenuItem(textLabel(u"Lone"_qs), [this] { log.push_back(u"tap"_qs); });
    panel({lone}, false);
    click(lone);
    EXPECT_EQ(log, (std::vector<QString>{u"tap"_qs}));
}

TEST_F(PopupMenuTest, SwitchShowsWhatTheSourceReports) {
    bool stored = true;
    int writes = 0;
    // The getter and setter hold references to locals of this test, so those must live as long as
    // the entry can still call them.
    auto entry = MenuEntrySwitch::create(
        u"Show remote cursor"_qs, [&stored]() -> QCoro::Task<bool> { co_return stored; },
        [&writes](bool) -> QCoro::Task<> {
            ++writes;
            co_return;
        }); // the source refuses every write
    // The getter is a coroutine, so its first answer is awaited before the rows are built.
    EXPECT_TRUE(QTest::qWaitFor([&entry] { return entry->currentValue().value(); }, 5000));
    auto menu = panel(buildMenuRows({entry}, engine.view(), config));
    auto checkbox = menu->findChild<QCheckBox*>(u"menuSwitchCheckbox"_qs);
    ASSERT_TRUE(checkbox);
    EXPECT_TRUE(checkbox->isChecked());

    click(checkbox);
    EXPECT_TRUE(QTest::qWaitFor([&writes] { return writes == 1; }, 5000));
    // Counting the write is not enough: the value is read back after it. The pause gives a wrong
    // value time to show before the checks below.
    QTest::qWait(20);
    EXPECT_TRUE(entry->currentValue().value());
    EXPECT_TRUE(checkbox->isChecked());
    EXPECT_TRUE(log.empty()); // stays open without dismissOnClicked

    // The setter still stores nothing, so the switch can only turn off because the getter is asked
    // again after the click.
    stored = false; // now the source takes it
    click(entryContent(menu->rows()[0]));
    EXPECT_TRUE(QTest::qWaitFor([&entry] { return !entry->currentValue().value(); }, 5000));
    EXPECT_FALSE(checkbox->isChecked());
}

TEST_F(PopupMenuTest, DisabledSwitchKeepsLabelColourAndOnlyCloses) {
    auto value = std::make_shared<Observable<bool>>(false);
    int writes = 0;
    auto entry = std::make_shared<MenuEntrySwitchSync>(
        u"Lock after session end"_qs, value,
        [&writes](bool) -> QCoro::Task<> {
            ++writes;
            co_return;
        },
        MenuEntryBase::Options{true, {}, std::make_shared<Observable<bool>>(false)});
    auto menu = panel(buildMenuRows({entry}, engine.view(), config));
    // Unlike a disabled button entry, the switch keeps the enabled text style; only its checkbox
    // shows the state.
    ASSERT_TRUE(entry->textStyle());
    EXPECT_EQ(entry->textStyle()->value(), MenuEntryBase::enabledStyle(engine.view()));
    auto checkbox = menu->findChild<QCheckBox*>(u"menuSwitchCheckbox"_qs);
    EXPECT_FALSE(checkbox->isEnabled());
    click(entryContent(menu->rows()[0]));
    // Writes are asynchronous, so a zero count means something only after the event loop has had
    // time to run one.
    QTest::qWait(20);
    EXPECT_EQ(log, (std::vector<QString>{u"pop"_qs}));
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(value->value());
}

TEST_F(PopupMenuTest, SyncSwitchStoresTheAskedValueAfterClosing) {
    auto value = std::make_shared<Observable<bool>>(false);
    auto entry = std::make_shared<MenuEntrySwitchSync>(
        u"Mute"_qs, value,
        [this](bool v) -> QCoro::Task<> {
            log.push_back(v ? u"write true"_qs : u"write false"_qs);
            co_return;
        },
        MenuEntryBase::Options{true, [this] { log.push_back(u"dismissed"_qs); }, {}});
    auto menu = panel(buildMenuRows({entry}, engine.view(), config));
    click(entryContent(menu->rows()[0]));
    // The setter only logs and never touches the value, so its turning true shows that the entry
    // stores the requested value itself instead of reading it back from a source.
    EXPECT_TRUE(QTest::qWaitFor([&value] { return value->value(); }, 5000));
    EXPECT_EQ(log, (std::vector<QString>{u"pop"_qs, u"dismissed"_qs, u"write true"_qs}));
}

// Switches with labels of different lengths: their boxes form one column at the menu's right edge.
TEST_F(PopupMenuTest, SwitchBoxesLineUpAtTheRightEdge) {
    const QMargins padding(12, 0, 3, 0);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    for (const auto& text : {u"Sort tags"_qs, u"Sync with recent sessions"_qs})
        entries << std::make_shared<MenuEntrySwitchSync>(
            text, std::make_shared<Observable<bool>>(false), [](bool) -> QCoro::Task<> { co_return; },
            MenuEntryBase::Options{}, padding);
    // This label makes the menu wider than either switch needs, so the boxes line up only if the
    // switch rows stretch to the full width.
    entries << std::make_shared<MenuEntryButton>(labelOf(u"A much longer entry text than both"_qs), [] {});
    auto menu = panel(buildMenuRows(entries, engine.view(), config));
    QTest::qWait(1);
    const auto boxes = menu->findChildren<QCheckBox*>(u"menuSwitchCheckbox"_qs);
    ASSERT_EQ(boxes.size(), 2);
    // Mapping x = width gives the edge one past the box's last pixel, in menu coordinates, so
    // boxes in different rows can be compared.
    const int right0 = boxes[0]->mapTo(menu, QPoint(boxes[0]->width(), 0)).x();
    const int right1 = boxes[1]->mapTo(menu, QPoint(boxes[1]->width(), 0)).x();
    EXPECT_EQ(right0, right1);
    const int rowRight = menu->rows()[0]->mapTo(menu, QPoint(menu->rows()[0]->width(), 0)).x();
    EXPECT_EQ(rowRight - right0, padding.right());
}

TEST_F(PopupMenuTest, WidthFollowsTheWidestRow) {
    MenuConfig dividers = config;
    dividers.dividerHeight = 12;
    auto narrow = panel(buildMenuRows(
        {std::make_shared<MenuEntryButton>(labelOf(u"A"_qs), [] {}), std::make_shared<MenuEntryDivider>()},
        engine.view(), dividers));
    auto wide = panel(buildMenuRows(
        {std::make_shared<MenuEntryButton>(labelOf(u"A much longer entry text here"_qs), [] {})},
        engine.view(), config));
    EXPECT_LT(narrow->sizeHint().width(), 60);
    EXPECT_GT(wide->sizeHint().width(), narrow->sizeHint().width());
    EXPECT_EQ(narrow->contentHeight(), 2 * PopupMenuStyle::kVerticalPadding + 2 + 20 + 12);

    MenuConfig fixed = config;
    // A fixed entry width replaces the one measured from the label: even the short "A" gives 240,
    // plus 2 for the panel.
    fixed.entryWidth = 240;
    auto fixedMenu = panel(
        buildMenuRows({std::make_shared<MenuEntryButton>(labelOf(u"A"_qs), [] {})}, engine.view(), fixed));
    EXPECT_EQ(fixedMenu->sizeHint().width(), 240 + 2);
    QTest::qWait(1);
    EXPECT_EQ(fixedMenu->measuredSizes().size(), 1);
}

TEST_F(PopupMenuTest, SwitchCheckBoxesShareOneColumnAtTheMenusEnd) {
    const auto sync = [](QString text) {
        return std::make_shared<MenuEntrySwitchSync>(
            std::move(text), std::make_shared<Observable<bool>>(true), [](bool) -> QCoro::Task<> { co_return; },
            MenuEntryBase::Options{}, QMargins(12, 0, 3, 0));
    };
    const QString longest = u"Show displays as individual windows"_qs;
    auto menu = panel(buildMenuRows({sync(u"Mute"_qs), std::make_shared<MenuEntryButton>(labelOf(u"Copy"_qs), [] {}),
                                     sync(longest), sync(u"Lock after session end"_qs)},
                                    engine.view(), config));
    settle();
    const auto boxes = menu->findChildren<QCheckBox*>(u"menuSwitchCheckbox"_qs);
    ASSERT_EQ(boxes.size(), 3);
    const auto boxRight = [menu](QCheckBox* box) { return box->mapTo(menu, QPoint(box->width(), 0)).x(); };
    // Every box ends at the right padding of the menu, whatever the length of its label.
    for (auto* box : boxes)
        EXPECT_EQ(boxRight(box), menu->width() - 1 - 3) << box->parentWidget()->findChild<QLabel*>()->text().toStdString();
    // The menu is as wide as the longest label with its box: that label is whole and clear of its box.
    QLabel* longLabel = nullptr;
    for (auto* label : menu->findChildren<QLabel*>())
        if (label->text() == longest) longLabel = label;
    ASSERT_TRUE(longLabel);
    // A label narrower than its size hint would cut its text off.
    EXPECT_GE(longLabel->width(), longLabel->sizeHint().width());
    const auto* longBox = longLabel->parentWidget()->findChild<QCheckBox*>();
    EXPECT_GT(longBox->mapTo(menu, QPoint()).x(), longLabel->mapTo(menu, QPoint(longLabel->width(), 0)).x());
}

TEST_F(PopupMenuTest, ShowMenuPlacesClosesAndCompletes) {
    const FixedScreens screens({ScreenInfo{QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), 1.0}});
    QList<std::shared_ptr<MenuEntryBase>> entries;
    for (int i = 0; i < 60; ++i)
        entries << std::make_shared<MenuEntryButton>(
            labelOf(u"Row %1"_qs.arg(i)), [this] { log.push_back(u"row"_qs); },
            MenuEntryBase::Options{true, {}, {}});
    bool done = false;
    // The lambda captures nothing because the closure is destroyed at the end of this statement
    // while the coroutine is still suspended. Parameters are kept in the coroutine's frame
    // instead; screens and done are passed as pointers, so both must outlive the task.
    auto task = [](QWidget* context, QList<QWidget*> rows, const Screens* screens,
                   bool* done) -> QCoro::Task<> {
        co_await showMenu(context, std::move(rows), QRectF(790, 500, 10, 10), 8, screens);
        *done = true;
    }(engine.view(), buildMenuRows(entries, engine.view(), config), &screens, &done);
    // The task runs up to its first suspension as soon as it is called, so the route can be looked
    // up without waiting.
    auto route = openMenuRoute(engine.view());
    ASSERT_TRUE(route);
    // Taller than the screen: limited to its height, and it ends on the right edge.
    EXPECT_EQ(route->geometry().height(), 600);
    EXPECT_EQ(route->geometry().top(), 0);
    // The anchor starts at x 790, leaving 10 pixels, so the menu is pushed left until its edge
    // meets 800.
    EXPECT_EQ(route->geometry().left() + route->geometry().width(), 800);
    EXPECT_EQ(route->menu()->elevation(), 8);
    click(entryContent(route->menu()->rows()[0]));
    // The click closes the menu, which lets the awaited showMenu finish and the line after it set
    // done.
    awaitTask(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(log, (std::vector<QString>{u"row"_qs}));
    settle();
    EXPECT_FALSE(openMenuRoute(engine.view()));
}

} // namespace
