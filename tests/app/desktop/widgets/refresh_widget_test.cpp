#include "desktop/widgets/refresh_widget.h"

#include "common/widgets/svg_icon.h"
#include "test_wait.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

RefreshWidget* makeRefresh(const Observable<bool>& spinning, int* presses) {
    return new RefreshWidget(new SvgIcon(u":/assets/icons/refresh.svg"_qs, 18), [presses] { ++*presses; }, spinning);
}

// While the caller loads the icon keeps turning; once loading ends the turn in progress completes and
// the icon rests upright.
TEST(RefreshWidgetTest, TurnsWhileSpinningAndFinishesTheTurnInProgress) {
    Observable<bool> spinning{false};
    int presses = 0;
    std::unique_ptr<RefreshWidget> refresh(makeRefresh(spinning, &presses));
    refresh->show();
    EXPECT_FALSE(refresh->isTurning());

    spinning.set(true);
    ASSERT_TRUE(eventually([&refresh] { return refresh->turns() >= 3; }));
    spinning.set(false);
    const double asked = refresh->turns();
    ASSERT_TRUE(eventually([&refresh] { return !refresh->isTurning(); }));
    EXPECT_EQ(refresh->turns(), asked);
    EXPECT_EQ(refresh->icon()->turns(), asked);
    EXPECT_EQ(presses, 0);

    QTest::mouseClick(refresh.get(), Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(refresh->turns(), asked + 1);
    ASSERT_TRUE(eventually([&refresh] { return !refresh->isTurning(); }));
    EXPECT_EQ(refresh->turns(), asked + 1);
}

// A button built while loading turns at once; its flag may go before it, mid-turn.
TEST(RefreshWidgetTest, StartsTurningWhenBuiltSpinningAndOutlivesItsFlag) {
    auto spinning = std::make_unique<Observable<bool>>(true);
    int presses = 0;
    std::unique_ptr<RefreshWidget> refresh(makeRefresh(*spinning, &presses));
    EXPECT_TRUE(refresh->isTurning());
    spinning.reset();
    const double asked = refresh->turns();
    ASSERT_TRUE(eventually([&refresh] { return !refresh->isTurning(); }));
    EXPECT_EQ(refresh->turns(), asked);
}

} // namespace
