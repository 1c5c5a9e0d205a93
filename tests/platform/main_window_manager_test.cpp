/*
 * Drives a real widget through its window manager while the screens come from a fixed list, so
 * that expected positions can be computed by hand. A request goes from the manager to the widget,
 * and the tests read the result back through the manager's getters or the widget itself. State
 * changes come back as window events, whose order is checked as well.
 */
#include "engine.h"
#include "main_window_manager.h"

#include "await_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
// Two screens side by side, the second starting at x 1920. Their scale factors differ, so a test
// can tell by the factor which screen was chosen. On the second the visible area is 40 lower than
// the screen.
std::shared_ptr<FixedScreens> fullHd() {
    return std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1.0},
                          {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 984), 1.25}});
}
} // namespace

TEST(Screens, AlignedPositionInsideTheVisibleFrame) {
    const QRectF area(100, 50, 1000, 800);
    const QSizeF size(300, 490);
    struct Case {
        Qt::Alignment alignment;
        QPointF expected;
    };
    // Right is 100 + 1000 - 300 = 800 and bottom is 50 + 800 - 490 = 360. Centred is 100 + 700 / 2
    // = 450 across and 50 + 310 / 2 = 205 down. An axis without a flag is centred, so AlignTop
    // alone gives x 450.
    for (const auto& [alignment, expected] :
         {Case{Qt::AlignTop | Qt::AlignRight, {800, 50}}, Case{Qt::AlignCenter, {450, 205}},
          Case{Qt::AlignBottom | Qt::AlignLeft, {100, 360}}, Case{Qt::AlignTop, {450, 50}}})
        EXPECT_EQ(alignedPosition(size, alignment, area), expected) << int(alignment);
}

TEST(Screens, ScreenForAWindowIsTheOneHoldingItsCentreElseTheMostOverlapElseTheFirst) {
    const auto screens = fullHd();
    // The left edge is on the first screen, but the centre is at x 1900 + 200 = 2100, on the
    // second.
    EXPECT_EQ(screens->screenFor(QRectF(1900, 100, 400, 300))->scaleFactor, 1.25);
    EXPECT_EQ(screens->screenFor(QRectF(10, 10, 100, 100))->scaleFactor, 1.0);
    EXPECT_EQ(screens->screenFor(QRectF(-5000, -5000, 10, 10))->scaleFactor, 1.0);
    // Without any screen there is no first one to fall back on, so the result is empty.
    EXPECT_FALSE(FixedScreens({}).screenFor(QRectF(0, 0, 1, 1)).has_value());
    EXPECT_FALSE(SystemScreens().screens().isEmpty());
}

TEST(MainWindowManager, SizeAndTopRightAlignmentOnTheVisibleArea) {
    QWidget window;
    MainWindowManager manager(&window, fullHd());
    // Puts the window on the first screen, whose visible area then gives x = 1920 - 300 = 1620.
    window.move(200, 200);
    manager.setSizeAndAlignment(QSize(300, 490), Qt::AlignTop | Qt::AlignRight);
    EXPECT_EQ(manager.frame(), QRect(1620, 0, 300, 490));
}

TEST(MainWindowManager, OptionsAreAppliedWhenReadyToShowWithoutShowing) {
    QWidget window;
    window.move(0, 0);
    MainWindowManager manager(&window, fullHd());
    WindowOptions options;
    options.size = QSize(800, 600);
    options.center = true;
    options.alwaysOnTop = true;
    awaitTask(manager.waitUntilReadyToShow(options));
    // Centred on the first screen: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
    EXPECT_EQ(manager.frame(), QRect(560, 240, 800, 600));
    EXPECT_TRUE(manager.isAlwaysOnTop());
    EXPECT_FALSE(manager.isTitleBarVisible());
    EXPECT_FALSE(manager.isVisible());

    options = {};
    options.titleBarStyle = TitleBarStyle::normal;
    manager.applyOptions(options);
    EXPECT_TRUE(manager.isTitleBarVisible());
    EXPECT_TRUE(manager.isAlwaysOnTop()); // absent means unchanged
}

TEST(MainWindowManager, PositionAndSizeWithAndWithoutTheDevicePixelRatio) {
    QWidget window;
    MainWindowManager manager(&window, fullHd());
    manager.setPosition(QPointF(40, 60));
    manager.setSize(QSizeF(1000, 700));
    // Read from the widget instead of assumed, so the test holds on a scaled display too: at 1.25
    // the size would be 1250 by 875.
    const double ratio = window.devicePixelRatioF();
    EXPECT_EQ(manager.position(), QPointF(40, 60));
    EXPECT_EQ(manager.size(true), QSizeF(1000 * ratio, 700 * ratio));
    manager.setPosition(manager.position(true), true); // a round trip keeps the window where it is
    EXPECT_EQ(manager.position(), QPointF(40, 60));
}

TEST(MainWindowManager, OpacityResizableAndPreventClose) {
    QWidget window;
    MainWindowManager manager(&window, fullHd());
    manager.setOpacity(0);
    EXPECT_EQ(manager.opacity(), 0.0);
    manager.setOpacity(1);
    EXPECT_EQ(manager.opacity(), 1.0);

    manager.setSize(QSizeF(300, 490));
    // Holds the window at its present size, even against a resize by the program itself, until it
    // is made resizable again.
    manager.setResizable(false);
    window.resize(500, 500);
    EXPECT_EQ(window.size(), QSize(300, 490));
    manager.setResizable(true);
    window.resize(500, 500);
    EXPECT_EQ(window.size(), QSize(500, 500));

    QSignalSpy events(&manager, &TopLevelWindow::windowEvent);
    manager.show();
    manager.setPreventClose(true);
    // A prevented close returns false and leaves the window shown, but closeRequested is still
    // sent so that the application can decide.
    EXPECT_FALSE(manager.close());
    EXPECT_TRUE(manager.isVisible());
    manager.setPreventClose(false);
    EXPECT_TRUE(manager.close());
    EXPECT_FALSE(manager.isVisible());
    QList<WindowEvent> seen;
    for (const auto& args : events)
        seen.append(args.at(0).value<WindowEvent>());
    EXPECT_TRUE(seen.contains(WindowEvent::closeRequested));
    EXPECT_EQ(seen.last(), WindowEvent::closed);
}

TEST(MainWindowManager, ReportsStateChangesAsWindowEvents) {
    QWidget window;
    MainWindowManager manager(&window, fullHd());
    manager.show();
    QList<WindowEvent> seen;
    // Connected after show, so events from showing the window are not collected.
    QObject::connect(&manager, &TopLevelWindow::windowEvent, &manager,
                     [&seen](WindowEvent e) { seen.append(e); });
    manager.maximize();
    manager.unmaximize();
    manager.minimize();
    manager.restore();
    manager.setFullscreen(true);
    manager.setFullscreen(false);
    const QList<WindowEvent> states{WindowEvent::maximized,         WindowEvent::unmaximized,
                                    WindowEvent::minimized,         WindowEvent::restored,
                                    WindowEvent::enteredFullscreen, WindowEvent::leftFullscreen};
    QList<WindowEvent> stateEvents;
    // Other events may come in between; only the order of these six counts.
    for (auto e : seen)
        if (states.contains(e)) stateEvents.append(e);
    EXPECT_EQ(stateEvents, states);
}

TEST(MainWindowManager, IsFoundOnItsEngine) {
    Engine engine({});
    QWidget window;
    auto manager = new MainWindowManager(&window, fullHd());
    engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
    EXPECT_EQ(MainWindowManager::of(&engine), manager);
    Engine other({});
    EXPECT_EQ(MainWindowManager::of(&other), nullptr);
}
