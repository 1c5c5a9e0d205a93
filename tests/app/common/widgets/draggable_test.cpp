// The session overlays that can be dragged: where they open, how they stay inside the page, and
// that the place they were dragged to is stored.
#include "ui_fixture.h"

#include "common/draggable_positions.h"
#include "common/widgets/custom_app_bar.h"
#include "common/widgets/draggable.h"
#include "common/widgets/mobile_actions_overlay.h"
#include "models/chat_model.h"
#include "models/model.h"
#include "test_wait.h"

#include <QMap>
#include <QMouseEvent>

namespace {

// UiFixture supplies `ui` and `context`. The two hooks replace option storage with the `options`
// map, so a test presets a place before load() and reads back what a drag stored.
class DraggableTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // A key that was not inserted comes back as a null QString, which is how "nothing stored"
        // reaches load().
        ui->hooks.localFrontendOption = [this](const QString& key) { return options.value(key); };
        ui->hooks.setLocalFrontendOption = [this](const QString& key, const QString& value) {
            options.insert(key, value);
        };
        page.resize(1280, 800);
        // Qt holds back resize events of a hidden widget until it is shown. The page must be
        // visible for a later page.resize() to reach the overlays at once.
        page.show();
    }

    // Drags `handle` by `delta` with the left button, as the pointer would.
    static void drag(QWidget* handle, QPointF delta) {
        // The local point is counted from where the handle stood at the press and is not corrected
        // while the handle moves: a delta of (30, 2000) gives local (35, 2005) and global (130,
        // 2100).
        auto send = [handle](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
            // Qt reports NoButton as the cause of a move; the held button appears only in
            // `buttons`.
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const QPointF local = QPointF(5, 5) + global - QPointF(100, 100);
            QMouseEvent event(type, local, global, button, buttons, {});
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
        send(QEvent::MouseMove, QPointF(100, 100) + delta, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPointF(100, 100) + delta, Qt::NoButton);
    }

    QMap<QString, QString> options;
    QWidget page;
};

TEST_F(DraggableTest, AStoredPositionOutsideTheWindowIsMovedBackIn) {
    struct Case {
        const char* name;
        QPointF stored;
        QPointF adjusted;
    };
    // For a 250 x 350 overlay on a 1280 x 800 page the largest x is 1280 - 250 = 1030 and the
    // largest y is 800 - 350 - 28 = 422.
    const std::vector<Case> cases{
        {"past the right and bottom edges: 28 pixels stay free at the bottom", {5000, 5000}, {1030, 422}},
        {"before the left and top edges", {-40, -10}, {0, 0}},
        {"inside: kept", {100, 200}, {100, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraggableKeyPosition position(u"draggablePositionChat"_qs);
        // The key is the same in every round, so this insert replaces the previous case's value
        // before load() reads it.
        options.insert(position.key(), DraggableKeyPosition::format(c.stored));
        position.load(ui);
        position.tryAdjust(250, 350, 1, {1280, 800});
        EXPECT_EQ(position.pos(), c.adjusted);
    }
    // A scaled overlay is measured at its scale.
    DraggableKeyPosition scaled(u"draggablePositionMobile"_qs);
    scaled.update({5000, 0});
    // At scale 2 the 200 wide overlay covers 400 pixels, so x ends at 1280 - 400 = 880.
    scaled.tryAdjust(200, 45, 2, {1280, 800});
    EXPECT_EQ(scaled.pos(), QPointF(880, 0));
}

TEST_F(DraggableTest, TheChatWindowOpensWhereTheModelSaysAndStoresWhereItIsDragged) {
    FFI ffi(context);
    auto& chat = ffi.chatModel();
    DraggablePositions positions;
    positions.load(ui);
    // With no stored place the window has to fall back on the {20, 80} passed to its constructor.
    ASSERT_TRUE(positions.chat.isInvalid());

    DraggableChatWindow window(&chat, &positions.chat, {20, 80}, nullptr, &page);
    EXPECT_EQ(window.pos(), QPoint(20, 80));
    EXPECT_EQ(window.size(), QSize(250, 350));
    auto* title = window.findChild<CustomAppBar*>(u"chatTitleBar"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->height(), DraggableChatWindow::kTitleHeight);

    // Dragged against the bottom edge it stops at the page's bottom, without the tab bar's margin.
    drag(title, {30, 2000});
    EXPECT_EQ(window.pos(), QPoint(50, 800 - 350));
    EXPECT_EQ(chat.chatWindowPosition(), QPointF(50, 450));
    drag(title, {-500, 0});
    EXPECT_EQ(window.pos(), QPoint(0, 450));
    // The write may come after the release, so the test waits for the key instead of reading it
    // straight away.
    ASSERT_TRUE(eventually([this] { return options.contains(u"draggablePositionChat"_qs); }));
    EXPECT_EQ(options.value(u"draggablePositionChat"_qs), u"0.0,450.0"_qs);

    // A smaller page moves the window back in, keeping the bottom margin.
    page.resize(600, 400);
    // The result is y = 22. The 28 pixels apply here although the drag above was allowed to use
    // them.
    EXPECT_EQ(window.pos(), QPoint(0, 400 - 28 - 350));
}

TEST_F(DraggableTest, TheChatWindowTakesTheInputBackWhenPressed) {
    FFI ffi(context);
    auto& chat = ffi.chatModel();
    BlockableOverlayState overlay;
    overlay.isAttached = true;
    chat.setOverlayState(&overlay);
    chat.showChatWindowOverlay(QPointF(10, 10));
    DraggablePositions positions;
    DraggableChatWindow window(&chat, &positions.chat, {10, 10}, nullptr, &page);
    overlay.middleBlocked.set(false); // the user went back to the remote image
    // Clearing middleBlocked alone must make the window inactive; otherwise the click below would
    // prove nothing.
    ASSERT_FALSE(chat.chatWindowActive().value());
    QTest::mouseClick(window.findChild<QWidget*>(u"chatTitle"_qs), Qt::LeftButton);
    EXPECT_TRUE(chat.chatWindowActive().value());
    EXPECT_TRUE(overlay.middleBlocked.value());
}

TEST_F(DraggableTest, TheMobileBarStartsAtItsStoredPlaceAndStoresItsMoves) {
    options.insert(u"draggablePositionMobile"_qs, u"5000.0,10.0"_qs);
    DraggablePositions positions;
    positions.load(ui);
    auto* bar = makeMobileActionsOverlayEntry(&page, {}, 0.5); // bar scale 1
    bar->bindPosition(&positions.mobileActions);
    EXPECT_EQ(bar->position(), QPointF(1280 - 200, 10));
    drag(bar, {-80, 40});
    EXPECT_EQ(bar->position(), QPointF(1000, 50));
    // The key already exists from the preset, so the wait compares the value: 1080 - 80 = 1000 and
    // 10 + 40 = 50.
    ASSERT_TRUE(eventually([this] { return options.value(u"draggablePositionMobile"_qs) == u"1000.0,50.0"_qs; }));

    // Nothing stored: the default place, which is then stored.
    DraggablePositions fresh;
    // The map must be emptied before load(), or `fresh` would pick up the place stored by the
    // first bar.
    options.clear();
    fresh.load(ui);
    auto* second = makeMobileActionsOverlayEntry(&page, {}, 0.5);
    second->bindPosition(&fresh.mobileActions);
    EXPECT_EQ(second->position(), MobileActionsOverlay::computeOverlayPosition({1280, 800}, 1));
    // Binding writes the default back into the shared position object, so both sides agree without
    // a drag.
    EXPECT_EQ(fresh.mobileActions.pos(), second->position());
}

} // namespace
