// The toolbar's docking geometry, the drag that moves it and the display cycle of the monitor
// switch buttons: pure decisions, checked by tables.
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"

#include <gtest/gtest.h>

namespace {
using namespace toolbar_geometry;

TEST(ToolbarGeometry, SizeAlongTheEdgeIsTheLongerSide) {
    struct Case {
        ToolbarEdge edge;
        std::optional<QSizeF> measured;
        QSizeF expected;
    };
    // Without a measurement 360 by 40 is assumed. A measured size may still come from the other
    // orientation: 60 by 500 is turned into 500 by 60 for the bottom edge, so the longer side
    // always follows the edge.
    const Case cases[] = {
        {ToolbarEdge::top, std::nullopt, {360, 40}},
        {ToolbarEdge::left, std::nullopt, {40, 360}},
        {ToolbarEdge::bottom, QSizeF(60, 500), {500, 60}},
        {ToolbarEdge::right, QSizeF(500, 60), {60, 500}},
    };
    for (const auto& c : cases) EXPECT_EQ(sizeForEdge(c.edge, c.measured), c.expected) << toolbarEdgeText(c.edge).toStdString();
}

TEST(ToolbarGeometry, OffsetPlacesTheToolbarAtItsFractionAlongTheEdge) {
    const QSizeF view(1000, 700);
    // Along the edge the offset is the free space times the fraction, (1000 - 400) * 0.5 = 300;
    // across it the toolbar is flush with the edge.
    EXPECT_EQ(offsetForEdge(ToolbarEdge::top, view, {400, 60}, 0.5), QPointF(300, 0));
    EXPECT_EQ(offsetForEdge(ToolbarEdge::bottom, view, {400, 60}, 1.0), QPointF(600, 640));
    // On a side edge the height counts: (700 - 400) * 0.25 = 75, and 1000 - 60 = 940 places it
    // against the right side.
    EXPECT_EQ(offsetForEdge(ToolbarEdge::right, view, {60, 400}, 0.25), QPointF(940, 75));
    EXPECT_EQ(offsetForEdge(ToolbarEdge::left, view, {60, 400}, 0.0), QPointF(0, 0));
}

TEST(ToolbarGeometry, DragFractionIsLimitedAndCentredWhenTheToolbarDoesNotFit) {
    struct Case {
        const char* name;
        // The order matches the function's parameters, with the extent between the two bounds.
        double pointer, grab, lower, extent, upper, length, expected;
    };
    // The corner is the pointer less the grab, divided by the free length: (550 - 50) / (1000 -
    // 400) = 0.83, then limited to the bounds, so an upper bound of 0.7 gives 0.7. With an extent
    // of 300 for a length of 400 nothing is free, so 0.5 is taken and limited the same way, to 0.6
    // under bounds of 0.6 and 0.9.
    const Case cases[] = {
        {"middle", 550, 50, 0, 1000, 1, 400, 500.0 / 600},
        {"past the right end", 1500, 50, 0, 1000, 1, 400, 1.0},
        {"before the left end", 10, 50, 0, 1000, 1, 400, 0.0},
        {"narrower window", 300, 50, 0, 300, 1, 400, 0.5},
        {"narrower window, bounds above", 300, 50, 0.6, 300, 0.9, 400, 0.6},
        {"stored bounds", 550, 50, 0.2, 1000, 0.7, 400, 0.7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(fractionForAlignedDrag(c.pointer, c.grab, c.lower, c.extent, c.upper, c.length), c.expected)
            << c.name;
}

TEST(ToolbarGeometry, RawFractionPrefersTheFractionInMultiEdgeModeAndTheOlderOneElse) {
    const auto none = std::optional<QString>();
    struct Case {
        const char* name;
        ToolbarEdge edge;
        std::optional<QString> dragX;
        bool multiEdge;
        std::optional<QString> frac;
        QString expected;
    };
    // An empty text counts as not stored. In multi-edge mode the older fraction is a fallback for
    // the top edge only, since it was measured along the top; side edges fall back to 0.5.
    const Case cases[] = {
        {"single edge, nothing stored", ToolbarEdge::top, u""_qs, false, none, u"0.5"_qs},
        {"single edge, older fraction", ToolbarEdge::top, u"0.3"_qs, false, u"0.8"_qs, u"0.3"_qs},
        {"multi edge, fraction", ToolbarEdge::right, u"0.3"_qs, true, u"0.8"_qs, u"0.8"_qs},
        {"multi edge, side edge without fraction", ToolbarEdge::right, u"0.3"_qs, true, u""_qs, u"0.5"_qs},
        {"multi edge, top without fraction", ToolbarEdge::top, u"0.3"_qs, true, none, u"0.3"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(rawFraction(c.edge, c.dragX, c.multiEdge, c.frac), c.expected) << c.name;
}

TEST(ToolbarGeometry, FractionTextReadsBackAndEdgeTextsRoundTrip) {
    EXPECT_EQ(fractionText(0.5), u"0.5"_qs);
    EXPECT_EQ(fractionText(1.0), u"1.0"_qs);
    EXPECT_EQ(fractionText(0.0), u"0.0"_qs);
    // In doubles 0.1 + 0.2 is not exactly 0.3, so this passes only if the text keeps enough digits
    // to restore the same value.
    EXPECT_EQ(fractionText(0.1 + 0.2).toDouble(), 0.1 + 0.2);
    for (const auto edge : {ToolbarEdge::top, ToolbarEdge::right, ToolbarEdge::bottom, ToolbarEdge::left})
        EXPECT_EQ(toolbarEdgeFromText(toolbarEdgeText(edge)), edge);
    // Unknown text falls back to the top edge instead of failing.
    EXPECT_EQ(toolbarEdgeFromText(u"middle"_qs), ToolbarEdge::top);
}

// A docking model without a core: the drag's own arithmetic.
class ToolbarDragTest : public ::testing::Test {
protected:
    // Each test starts with a fresh model, docked at the top with fraction 0.5. Both pointers are
    // null, so these tests must stay with calls that work without a session.
    ToolbarDocking docking{nullptr, nullptr};
    const QSizeF view{1000, 700};
};

TEST_F(ToolbarDragTest, APreviewStaysOnItsEdgeUntilAnotherIsMoreThanFiftyPixelsCloser) {
    docking.multiEdgeDock.set(true);
    docking.measuredSize.set(QSizeF(400, 60));
    docking.dragStart(view);
    ASSERT_EQ(docking.previewEdge.value(), ToolbarEdge::top);
    // The distances are 360 to the top and 700 - 360 = 340 to the bottom, so the lead of 20 is too
    // small to switch.
    docking.dragUpdate({500, 360}, view); // bottom is 20 pixels closer
    EXPECT_EQ(docking.previewEdge.value(), ToolbarEdge::top);
    docking.dragUpdate({500, 380}, view); // bottom is 60 pixels closer
    EXPECT_EQ(docking.previewEdge.value(), ToolbarEdge::bottom);
    // Now 330 to the top and 370 to the bottom: a lead of 40 does not win the preview back, which
    // keeps it from flickering near the middle.
    docking.dragUpdate({500, 330}, view); // now the top must come 50 closer
    EXPECT_EQ(docking.previewEdge.value(), ToolbarEdge::bottom);
    // Only 20 pixels remain to the right edge against 350 to the bottom, far more than the
    // required lead.
    docking.dragUpdate({980, 350}, view);
    EXPECT_EQ(docking.previewEdge.value(), ToolbarEdge::right);
    docking.commitPreview();
    EXPECT_EQ(docking.dockEdge.value(), ToolbarEdge::right);
    EXPECT_FALSE(docking.dragInProgress.value());
    EXPECT_FALSE(docking.previewEdge.value());
}

TEST_F(ToolbarDragTest, WithoutMultiEdgeDockingTheDragKeepsToTheTopAndHoldsTheGrabPoint) {
    docking.measuredSize.set(QSizeF(400, 60));
    // Grabbed 100 pixels into the centred toolbar (its corner at 300).
    docking.pointerDown({400, 30});
    // pointerDown() has to come first, as the grab distance is taken from where the pointer went
    // down.
    docking.dragStart(view);
    // 700 less the grab of 100 puts the corner at 600, the whole free width of 1000 - 400; the
    // height of 650 is ignored.
    docking.dragUpdate({700, 650}, view);
    EXPECT_EQ(docking.previewEdge.value(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(*docking.previewFraction.value(), 600.0 / 600);
    docking.dragUpdate({250, 650}, view);
    EXPECT_DOUBLE_EQ(*docking.previewFraction.value(), 150.0 / 600);
    // The commit raises the drag epoch by one, so work begun before the drag can tell that the
    // place has changed since.
    const int epoch = docking.dragEpoch();
    docking.commitPreview();
    EXPECT_EQ(docking.dragEpoch(), epoch + 1);
    EXPECT_DOUBLE_EQ(docking.dockFraction.value(), 0.25);
}

TEST_F(ToolbarDragTest, ADragThatEndsWhereItStartedKeepsThePlace) {
    docking.dockFraction.set(0.3);
    // The preview begins at the docked place, so a commit without any move writes back the same
    // edge and fraction.
    docking.dragStart(view);
    docking.commitPreview();
    EXPECT_EQ(docking.dockEdge.value(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(docking.dockFraction.value(), 0.3);
}

TEST(ToolbarMonitorCycle, LabelTooltipAndNextDisplay) {
    struct Case {
        int total, current;
        QString label, tooltip;
        std::optional<int> next;
    };
    // Displays count from zero and labels from one. The next display wraps round, so 2 of 3 leads
    // to 0; an index outside the range shows a star and leads to 0 as well, and a single display
    // has no next one.
    const Case cases[] = {
        {3, 2, u"3"_qs, u"Switch display (3/3)"_qs, 0},
        {3, 0, u"1"_qs, u"Switch display (1/3)"_qs, 1},
        {2, -1, u"*"_qs, u"Switch display (*/2)"_qs, 0}, // all displays shown
        {2, 5, u"*"_qs, u"Switch display (*/2)"_qs, 0},  // out of range
        {1, 0, u"1"_qs, u"Switch display (1/1)"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        const MonitorCycle cycle{c.total, c.current};
        EXPECT_EQ(cycle.label(), c.label);
        EXPECT_EQ(cycle.tooltip(u"Switch display"_qs), c.tooltip);
        EXPECT_EQ(cycle.next(), c.next) << c.total << "/" << c.current;
    }
}
} // namespace
