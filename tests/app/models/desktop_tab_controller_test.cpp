/*
 * Drives a tab controller through adding, selecting, closing and clearing tabs, and pins the tab
 * list, the selected index and the callbacks that result. Recorder wraps the controller in nearly
 * all of these tests and collects what it reports; its addTabs() wipes the records after filling
 * the strip, so a test sees only its own actions. The selection changes at once, but the page and
 * the scroll position follow after a delay, so tests that look at them run the event loop. The
 * last two tests leave the controller out and check the scroll arithmetic and the animated strip
 * by themselves.
 */
#include "models/desktop_tab_controller.h"

#include "models/tabbar_constants.h"
#include "qv_log.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Removal {
    int index;
    QString key;
    bool operator==(const Removal&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Removal; otherwise a failed comparison prints raw bytes.
std::ostream& operator<<(std::ostream& out, const Removal& removal) {
    return out << removal.index << "," << removal.key.toStdString();
}

// A controller that records its callbacks; `flags` answers the build questions.
struct Recorder {
    // The lambdas read the flags when the controller asks, so a test may set them after
    // construction. They hold the address of this object, so a Recorder must stay where it was
    // built and not be moved.
    explicit Recorder(DesktopTabType type = DesktopTabType::remoteScreen) {
        controller = std::make_unique<DesktopTabController>(
            type,
            DesktopTabController::Services{[this] { return incomingOnly; }, [this] { return outgoingOnly; }});
        controller->onSelected = [this](const QString& key) { selected.push_back(key); };
        controller->onRemoved = [this](int index, const QString& key) { removed.push_back({index, key}); };
        QObject::connect(controller.get(), &DesktopTabController::stateChanged, controller.get(),
                         [this] { ++notifications; });
    }

    // Leaves the last tab selected. The delayed steps of these selections are still to come when
    // it returns, so tests that watch the page or the scroll position call waitSelectionSteps()
    // first.
    void addTabs(const QStringList& keys) {
        for (const auto& key : keys)
            controller->add(TabInfo{.key = key, .label = key});
        selected.clear();
        removed.clear();
        notifications = 0;
    }

    QStringList keys() const {
        QStringList result;
        for (const auto& tab : controller->state().tabs)
            result << tab.key;
        return result;
    }
    int selection() const { return controller->state().selected; }

    bool incomingOnly = false;
    bool outgoingOnly = false;
    std::unique_ptr<DesktopTabController> controller;
    std::vector<QString> selected;
    std::vector<Removal> removed;
    int notifications = 0;
};

// Lets the delayed steps of earlier selections run.
void waitSelectionSteps() {
    // Waits in the event loop, without which no timer would fire; three times the delay leaves
    // room for late ones.
    QTest::qWait(static_cast<int>(tabbar::kSelectDelay.count()) * 3);
}

const QStringList kAbcd{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs};

// One removal from A, B, C, D. A row expects exactly one call of each callback, and onRemoved
// holds the index the tab had before it went.
struct RemoveCase {
    const char* name;
    int selectedBefore;
    int removeIndex;
    QStringList tabsAfter;
    int selectedAfter;
    QString onSelected;
    Removal onRemoved;
};

class RemoveRules : public ::testing::TestWithParam<RemoveCase> {};

} // namespace

TEST_P(RemoveRules, SelectionAndCallbacksFollowTheTable) {
    const auto& row = GetParam();
    Recorder r;
    r.addTabs(kAbcd);
    // False keeps this jump from calling onSelected, so the only selection recorded later is the
    // one the removal causes.
    ASSERT_TRUE(r.controller->jumpTo(row.selectedBefore, false));
    r.controller->remove(row.removeIndex);

    EXPECT_EQ(r.keys(), row.tabsAfter);
    EXPECT_EQ(r.selection(), row.selectedAfter);
    EXPECT_EQ(r.selected, std::vector<QString>{row.onSelected});
    EXPECT_EQ(r.removed, std::vector<Removal>{row.onRemoved});
    EXPECT_EQ(r.controller->scrollController().itemCount, 3);
}

// Only a removal left of the selection keeps the same tab selected, its index dropping by one: C
// goes from 2 to 1. Removing the last tab moves the selection one to the left, even when another
// tab was selected: with B selected, removing D selects A. In the other rows index 0 is selected,
// so removing C selects A whether B or C was selected before. The first field becomes part of the
// test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    DesktopTabController, RemoveRules,
    ::testing::Values(
        RemoveCase{"LeftOfSelectionKeepsIt", 2, 0, {u"B"_qs, u"C"_qs, u"D"_qs}, 1, u"C"_qs, {0, u"A"_qs}},
        RemoveCase{"SelectedSelectsFirst", 2, 2, {u"A"_qs, u"B"_qs, u"D"_qs}, 0, u"A"_qs, {2, u"C"_qs}},
        RemoveCase{
            "RightOfSelectionSelectsFirst", 1, 2, {u"A"_qs, u"B"_qs, u"D"_qs}, 0, u"A"_qs, {2, u"C"_qs}},
        RemoveCase{
            "LastRightOfSelectionMovesLeft", 1, 3, {u"A"_qs, u"B"_qs, u"C"_qs}, 0, u"A"_qs, {3, u"D"_qs}},
        RemoveCase{"SelectedLastMovesLeft", 3, 3, {u"A"_qs, u"B"_qs, u"C"_qs}, 2, u"C"_qs, {3, u"D"_qs}},
        RemoveCase{"SelectedFirstSelectsNext", 0, 0, {u"B"_qs, u"C"_qs, u"D"_qs}, 0, u"B"_qs, {0, u"A"_qs}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopTabController, StartsEmptyAndAddSelectsWithoutOnSelected) {
    Recorder r;
    EXPECT_EQ(r.controller->length(), 0);
    // An empty controller reports index 0 too, so the length has to be checked before the
    // selection is used as an index.
    EXPECT_EQ(r.selection(), 0);
    EXPECT_EQ(r.controller->scrollController().itemCount, 0);
    EXPECT_EQ(r.controller->tabType(), DesktopTabType::remoteScreen);

    r.controller->add(TabInfo{.key = u"A"_qs, .label = u"first"_qs});
    r.controller->add(TabInfo{.key = u"B"_qs, .label = u"second"_qs});
    EXPECT_EQ(r.keys(), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_EQ(r.selection(), 1);
    EXPECT_EQ(r.controller->scrollController().itemCount, 2);
    EXPECT_TRUE(r.selected.empty());

    // A listed key: no second tab, the listed record stays and is selected.
    r.controller->add(TabInfo{.key = u"A"_qs, .label = u"replacement"_qs});
    EXPECT_EQ(r.keys(), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_EQ(r.controller->state().tabs[0].label, u"first"_qs);
    EXPECT_EQ(r.selection(), 0);
    EXPECT_TRUE(r.selected.empty());
}

TEST(DesktopTabController, IncomingOrOutgoingOnlyBuildsReportEverySelection) {
    // One flag at a time, to show that either is enough. Adding A again creates no tab but does
    // select it, so it is reported a third time.
    for (const auto& [incoming, outgoing] : {std::pair{true, false}, std::pair{false, true}}) {
        Recorder r;
        r.incomingOnly = incoming;
        r.outgoingOnly = outgoing;
        r.controller->add(TabInfo{.key = u"A"_qs});
        r.controller->add(TabInfo{.key = u"B"_qs});
        r.controller->add(TabInfo{.key = u"A"_qs});
        EXPECT_EQ(r.selected, (std::vector<QString>{u"A"_qs, u"B"_qs, u"A"_qs}));
    }
}

TEST(DesktopTabController, AFailingBuildQuestionStillSelects) {
    // The first build question throws and the second is left empty. The error is logged and add()
    // carries on as if the answer were no.
    DesktopTabController controller(DesktopTabType::main,
                                    {[]() -> bool { throw std::runtime_error("core gone"); }, {}});
    // Must exist before add(), because that call asks the question and writes the log line.
    QvLogCapture capture;
    controller.add(TabInfo{.key = u"Home"_qs});
    EXPECT_EQ(controller.length(), 1);
    EXPECT_EQ(controller.state().selected, 0);
    EXPECT_TRUE(capture.contains(u"is_incoming_only: core gone"_qs)) << capture.text().toStdString();
}

TEST(DesktopTabController, RejectedIndexesAndKeysChangeNothing) {
    Recorder r;
    r.addTabs(kAbcd);
    // Moves off the last tab, where addTabs() left the selection, so that a wrong reset to either
    // end would show. The jump itself notifies, hence the count is zeroed after it.
    r.controller->jumpTo(2, false);
    r.notifications = 0;

    r.controller->remove(-1);
    // With four tabs, 4 is the first index past the end.
    r.controller->remove(4);
    r.controller->closeBy(u"nobody"_qs);
    EXPECT_FALSE(r.controller->jumpTo(-1));
    EXPECT_FALSE(r.controller->jumpToByKey(u"nobody"_qs));
    // Tab A is listed, but without a displayOfPage callback nothing can tell which display it
    // shows, so the jump is refused.
    EXPECT_FALSE(r.controller->jumpToByKeyAndDisplay(u"A"_qs, 0));

    EXPECT_EQ(r.keys(), kAbcd);
    EXPECT_EQ(r.selection(), 2);
    EXPECT_TRUE(r.selected.empty());
    EXPECT_TRUE(r.removed.empty());
    EXPECT_EQ(r.notifications, 0);

    Recorder empty;
    // Without a key the selected tab is closed; here the selection is 0 but there is no tab 0 to
    // close.
    empty.controller->closeBy();
    EXPECT_TRUE(empty.removed.empty());
}

TEST(DesktopTabController, JumpPastTheEndIsTakenWithoutOnSelectedOrScroll) {
    Recorder r;
    r.addTabs(kAbcd);
    // Adding the tabs still owes a scroll to D. Once the strip is attached that scroll could move
    // the offset, so it has to be over before.
    waitSelectionSteps();
    auto& scroll = r.controller->scrollController();
    scroll.attach();
    scroll.setExtents(100, 300); // four items of 100
    // A negative index is refused, but one past the end is stored as it is. The selection can
    // therefore be 7 with four tabs, and code that uses it must compare it with the length.
    EXPECT_TRUE(r.controller->jumpTo(7));
    EXPECT_EQ(r.selection(), 7);
    EXPECT_TRUE(r.selected.empty());
    waitSelectionSteps();
    EXPECT_EQ(scroll.offset(), 0.0);
}

TEST(DesktopTabController, RemovingTheOnlyTabReportsOnlyTheRemoval) {
    Recorder r;
    r.addTabs({u"A"_qs});
    r.controller->remove(0);
    EXPECT_EQ(r.controller->length(), 0);
    EXPECT_EQ(r.selection(), 0);
    // Other removals report a new selection; here no tab is left to name.
    EXPECT_TRUE(r.selected.empty());
    EXPECT_EQ(r.removed, (std::vector<Removal>{{0, u"A"_qs}}));
}

TEST(DesktopTabController, CloseByKeyOrSelectedAndJumpByKey) {
    Recorder r;
    r.addTabs(kAbcd);
    EXPECT_TRUE(r.controller->jumpToByKey(u"B"_qs));
    EXPECT_EQ(r.selected, std::vector<QString>{u"B"_qs});
    r.controller->closeBy();
    EXPECT_EQ(r.keys(), (QStringList{u"A"_qs, u"C"_qs, u"D"_qs}));
    r.controller->closeBy(u"D"_qs);
    EXPECT_EQ(r.keys(), (QStringList{u"A"_qs, u"C"_qs}));
    // D is reported at 2 and not at its first index 3, because B had already gone.
    EXPECT_EQ(r.removed, (std::vector<Removal>{{1, u"B"_qs}, {2, u"D"_qs}}));
}

TEST(DesktopTabController, ClearKeepsSelectionAndALaterAddSelectsTheNewTab) {
    Recorder r;
    r.addTabs(kAbcd);
    r.controller->jumpTo(3, false);
    r.controller->clear();
    EXPECT_EQ(r.controller->length(), 0);
    // Clearing empties only the tab list: the selection stays at 3 and the strip's item count at 4
    // until the next add() sets both.
    EXPECT_EQ(r.selection(), 3);
    EXPECT_EQ(r.controller->scrollController().itemCount, 4);
    // One for the jump and one for clear().
    EXPECT_EQ(r.notifications, 2);
    EXPECT_TRUE(r.selected.empty());
    EXPECT_TRUE(r.removed.empty());

    r.controller->add(TabInfo{.key = u"E"_qs});
    EXPECT_EQ(r.selection(), 0);
    EXPECT_EQ(r.controller->scrollController().itemCount, 1);
}

TEST(DesktopTabController, JumpByKeyAndDisplayAsksThePages) {
    Recorder r;
    QWidget first, other;
    first.setProperty("display", 0);
    other.setProperty("display", 1);
    r.controller->add(TabInfo{.key = u"peer"_qs, .page = &first});
    r.controller->add(TabInfo{.key = u"peer2"_qs, .page = &other});
    // Stands in for asking a page which display it shows. An empty answer matches no display,
    // which is why the camera request for peer2 fails below although the same request without the
    // flag succeeds.
    r.controller->displayOfPage = [](QWidget* page, bool isCamera) -> std::optional<int> {
        if (isCamera) return std::nullopt;
        return page->property("display").toInt();
    };
    EXPECT_TRUE(r.controller->jumpToByKeyAndDisplay(u"peer2"_qs, 1));
    EXPECT_EQ(r.selection(), 1);
    // The key alone is not enough: the page of peer shows display 0, so asking for 1 finds
    // nothing.
    EXPECT_FALSE(r.controller->jumpToByKeyAndDisplay(u"peer"_qs, 1));
    EXPECT_FALSE(r.controller->jumpToByKeyAndDisplay(u"peer2"_qs, 1, true));
    EXPECT_TRUE(r.controller->jumpToByKeyAndDisplay(u"peer"_qs, 0));
    EXPECT_EQ(r.selection(), 0);
    EXPECT_EQ(r.controller->widget(u"peer2"_qs), &other);
    EXPECT_EQ(r.controller->widget(u"nobody"_qs), nullptr);
}

TEST(DesktopTabController, DelayedStepMovesThePageAndScrollsTheLastSelection) {
    Recorder r;
    r.addTabs(kAbcd);
    waitSelectionSteps();
    auto& pages = r.controller->pageController();
    auto& scroll = r.controller->scrollController();
    // Attached only after the earlier steps have run, so that shown holds nothing but the pages of
    // the two jumps below.
    pages.attach();
    scroll.attach();
    scroll.setExtents(100, 300);
    std::vector<int> shown;
    QObject::connect(&pages, &TabPageController::pageChanged, &pages,
                     [&shown](int page) { shown.push_back(page); });

    r.controller->jumpTo(1);
    // Follows in the same turn of the event loop, before the step of the first jump can run. The
    // page still visits 1 and then 3, while the strip ends at the last selection: item 3 spans 300
    // to 400, and a viewport of 100 shows it at offset 300.
    r.controller->jumpTo(3);
    EXPECT_TRUE(shown.empty()); // nothing before the delay
    ASSERT_TRUE(QTest::qWaitFor([&pages] { return pages.page() == 3; }, 5000));
    EXPECT_EQ(shown, (std::vector<int>{1, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&scroll] { return scroll.offset() == 300.0; }, 5000));
}

TEST(TabScrollTarget, BringsAnItemIntoView) {
    // The item width is not passed in but follows from the rest: (150 + 250) / 4 = 100. Item 3
    // ends at 400, so its target is 400 - 250 = 150; item 2 ends at 300, which gives 50.
    struct Row {
        double offset, viewport, maxExtent;
        int count, index;
        // Empty means no scroll is needed, which differs from a target of 0.
        std::optional<double> target;
    };
    // Items of 100 in a viewport of 250 over 400 of content.
    const Row rows[] = {
        {0, 250, 150, 4, 0, std::nullopt}, // already in view
        {0, 250, 150, 4, 3, 150.0},        // right: its end at the viewport's end
        {150, 250, 150, 4, 0, 0.0},        // left: its start at the viewport's start
        {0, 250, 150, 4, 2, 50.0},         {0, 250, 0, 0, 0, std::nullopt}, // no items: extent 0
        {100, 100, 50, 1, 0, 0.0},                                          // clamped into [0, max]
    };
    for (const auto& row : rows)
        EXPECT_EQ(tabScrollTarget(row.offset, row.viewport, row.maxExtent, row.count, row.index), row.target)
            << row.offset << " " << row.index;
}

// A tab picked while the strip still scrolls elsewhere ends in view, not where that scroll was going.
TEST(TabStripScrollController, ScrollsToATabFromWhereARunningScrollIsHeading) {
    TabStripScrollController scroll;
    scroll.itemCount = 8;
    scroll.setExtents(300, 500); // eight items of 100, three in view
    // Twenty seconds is far longer than the waits below, so this scroll is still running when the
    // next one is requested.
    scroll.animateTo(500, std::chrono::seconds(20)); // slowly to the end
    ASSERT_TRUE(QTest::qWaitFor([&scroll] { return scroll.offset() > 0; }, 5000));
    // Item 2 spans 200 to 300. With an offset between 0 and 200 and a viewport of 300 it is fully
    // visible, so a check against the current offset would find nothing to do and let the strip
    // run on to 500.
    ASSERT_LT(scroll.offset(), 200.0); // item 2 is in view right now, but not where the strip is heading
    // Measured from the destination 500, item 2 lies to the left, so its start at 200 becomes the
    // new target.
    scroll.scrollToIndex(2);
    ASSERT_TRUE(QTest::qWaitFor([&scroll] { return scroll.offset() == 200.0; }, 5000));

    // Before the strip is laid out the request waits for its extents.
    TabStripScrollController early;
    early.itemCount = 8;
    early.scrollToIndex(7);
    EXPECT_EQ(early.offset(), 0.0);
    // Item 7 ends at 800, and 800 - 300 gives the offset 500 expected below.
    early.setExtents(300, 500);
    EXPECT_TRUE(QTest::qWaitFor([&early] { return early.offset() == 500.0; }, 5000));
}
