#include "desktop/widgets/refresh_widget.h"

#include "common/widgets/svg_icon.h"
#include "test_wait.h"

#include <QApplication>
#include <QEnterEvent>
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

// Without a flag the button turns exactly once per press, however fast the presses come, and tells
// its owner when the pointer comes and goes.
TEST(AnimatedRotationWidgetTest, TurnsOncePerPressAndReportsHover) {
    int presses = 0;
    QList<bool> hovers;
    AnimatedRotationWidget button(new SvgIcon(u":/assets/icons/refresh.svg"_qs, 18), [&presses] { ++presses; },
                                  [&hovers](bool hovered) { hovers << hovered; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(button.turns(), 2);
    ASSERT_TRUE(eventually([&button] { return !button.isTurning(); }));
    EXPECT_EQ(button.turns(), 2);
    EXPECT_EQ(button.icon()->turns(), 2);

    hovers.clear(); // the clicks may have brought the pointer over it
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(hovers, (QList<bool>{false, true}));
}

} // namespace
