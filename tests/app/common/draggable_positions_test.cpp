/*
 * Checks how a dragged overlay's position is turned into text and back, and how the three overlays
 * load from and save to the local options. The options are replaced by hooks that read a map and
 * record each store in a list.
 */
#include "common/draggable_positions.h"
#include "engine.h"
#include "test_wait.h"
#include "window_context.h"
#include "window_ui.h"

#include <QMap>

#include <gtest/gtest.h>

TEST(DraggableKeyPosition, ReadsTwoNumbersAroundOneCommaElseInvalid) {
    const struct {
        QString stored;
        QPointF expected;
    } cases[] = {
        {u"12.5,-3.0"_qs, {12.5, -3}},
        {u"0,0"_qs, {0, 0}},
        {u""_qs, DraggableKeyPosition::kInvalid},
        {u"12"_qs, DraggableKeyPosition::kInvalid},
        {u"1,2,3"_qs, DraggableKeyPosition::kInvalid},
        {u"x,2"_qs, DraggableKeyPosition::kInvalid},
        {u"1,"_qs, DraggableKeyPosition::kInvalid},
    };
    // Any stored text other than two numbers around a single comma must give kInvalid, not a
    // half-read point: "1," has an empty second number and "1,2,3" a comma too many.
    for (const auto& c : cases)
        EXPECT_EQ(DraggableKeyPosition::parse(c.stored), c.expected) << c.stored.toStdString();
}

TEST(DraggableKeyPosition, WritesTheShortestTextThatReadsBack) {
    EXPECT_EQ(DraggableKeyPosition::format({100, -20}), u"100.0,-20.0"_qs);
    EXPECT_EQ(DraggableKeyPosition::format({0.1, 12.25}), u"0.1,12.25"_qs);
    // One third has no finite decimal form and 1e300 is far beyond plain notation, so this pair
    // tests both digits and exponent.
    const QPointF odd{1.0 / 3, 1e300};
    EXPECT_EQ(DraggableKeyPosition::parse(DraggableKeyPosition::format(odd)), odd);
}

TEST(DraggablePositions, LoadsTheThreeOverlaysAndStoresOnlyTheLastMoveOfABurst) {
    Engine engine{{}};
    auto context = new WindowContext(&engine);
    // The iOS key is absent and the mobile one unreadable; both must end up invalid below, while
    // the chat position loads.
    QMap<QString, QString> options{{u"draggablePositionChat"_qs, u"40.0,60.0"_qs},
                                   {u"draggablePositionMobile"_qs, u"garbage"_qs}};
    QList<std::pair<QString, QString>> stores;
    auto* ui = context->ui();
    ui->hooks.localFrontendOption = [&options](const QString& key) { return options.value(key); };
    ui->hooks.setLocalFrontendOption = [&stores](const QString& key, const QString& value) {
        stores.append({key, value});
    };

    DraggablePositions positions;
    positions.load(ui);
    EXPECT_EQ(positions.chat.pos(), QPointF(40, 60));
    EXPECT_TRUE(positions.mobileActions.isInvalid());
    EXPECT_TRUE(positions.iOS.isInvalid());

    // Both moves happen before the event loop runs again, so they count as one burst.
    positions.chat.update({1, 2});
    positions.chat.update({3, 4});
    ASSERT_TRUE(eventually([&stores] { return !stores.isEmpty(); }));
    // A single entry shows that {1, 2} was skipped, not stored first and then overwritten.
    ASSERT_EQ(stores.size(), 1);
    EXPECT_EQ(stores[0], std::make_pair(u"draggablePositionChat"_qs, u"3.0,4.0"_qs));
}
