/*
 * Runs a host that gives each sub-window an engine, a top-level window and a controller of its
 * own, all found by the window's id. Creating a window leads to the application's main function,
 * which installs the handler that answers calls from other windows. Calls between windows are
 * answered on a later turn of the event loop, so the tests wait for them. Closing a window removes
 * its id at once, while its engine may live a little longer.
 */
#include "engine.h"
#include "multi_window.h"
#include "qv_log.h"

#include "await_task.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// A host with a small application: each window records its entry arguments and echoes calls as JSON.
struct MultiWindowFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the screens must come before the
    // main window and the host that use them, and the host goes before the main engine and window
    // registered with it.
    QWidget mainWidget;
    Engine mainEngine{{}};
    // The visible area is 40 lower than the screen, so a position centred on the whole screen
    // would be noticed.
    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    TopLevelWindow mainWindow{&mainWidget, screens};
    MultiWindowHost host{screens};
    QMap<int, QStringList> started;
    QList<int> createdBeforeStart;

    void SetUp() override {
        host.registerMainWindow(&mainEngine, &mainWindow);
        // The engine must already be found under its id when this runs. An id is recorded only if
        // the application has not started in that window yet, which proves the order of the two
        // callbacks.
        host.setCreatedWindowCallback([this](Engine* engine, int id) {
            EXPECT_EQ(host.engine(id), engine);
            if (!started.contains(id)) createdBeforeStart.append(id);
        });
        host.setAppMain([this](Engine* engine) {
            // The controller must exist before the application's main function runs, as it is the
            // way to learn the window's id.
            const auto controller = MultiWindowController::of(engine);
            started.insert(controller->windowId(), engine->entryArguments());
            controller->setMethodHandler(
                [](QString method, QVariant arguments, int from) -> QCoro::Task<QVariant> {
                    // The exception does not reach the calling window: it gets no reply, and the
                    // text goes to the log.
                    if (method == u"fail"_qs) throw std::runtime_error("broken");
                    // Ordered, so that the keys stay in this sequence and the reply can be
                    // compared as plain text.
                    nlohmann::ordered_json reply{{"method", method.toStdString()},
                                                 {"argument", arguments.toString().toStdString()},
                                                 {"from", from}};
                    co_return QString::fromStdString(reply.dump());
                });
            return 0;
        });
    }

    int createStarted(const QString& argument) {
        const int id = host.createWindow(argument);
        // Runs the event loop until the application has started. ASSERT_TRUE cannot be used here,
        // as it needs a function returning void.
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return started.contains(id); }, 10000));
        return id;
    }
};

} // namespace

TEST_F(MultiWindowFixture, SubWindowsStartWithTheirEntryArgumentsAndIdsFromOne) {
    const auto argument = uR"({"type":1,"id":"123"})"_qs;
    const int first = createStarted(argument);
    const int second = createStarted(u""_qs);
    // Id 0 belongs to the main window, so sub-windows count from 1.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(started.value(1), (QStringList{u"multi_window"_qs, u"1"_qs, argument}));
    EXPECT_EQ(host.subWindowIds(), (QList<int>{1, 2}));
    EXPECT_EQ(createdBeforeStart, (QList<int>{1, 2}));
    EXPECT_EQ(MultiWindowController::of(&mainEngine)->windowId(), 0);
    EXPECT_EQ(host.window(0), &mainWindow);
    EXPECT_EQ(host.window(3), nullptr);
    EXPECT_NE(host.window(1)->widget(), host.window(2)->widget());
    EXPECT_FALSE(host.window(1)->isVisible()); // shown by the application when it is ready
}

TEST_F(MultiWindowFixture, CallsRoundTripQueuedAndMissingWindowsGiveNoReply) {
    const int id = createStarted(u""_qs);
    const auto main = MultiWindowController::of(&mainEngine);

    bool answered = false;
    // The controller and target are parameters, so they are kept in the coroutine's frame while it
    // is suspended. The flag is a reference and has to outlive the call.
    auto call = [](MultiWindowController* from, int target,
                   bool& done) -> QCoro::Task<std::optional<QVariant>> {
        auto reply = co_await from->invokeMethod(target, u"echo"_qs, u"hello"_qs);
        done = true;
        co_return reply;
    };
    auto pending = call(main, id, answered);
    EXPECT_FALSE(answered); // never inline
    const auto reply = awaitTask(std::move(pending));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->toString(), uR"({"method":"echo","argument":"hello","from":0})"_qs);

    // From a sub-window back to the main window, which has no handler: no reply.
    const auto sub = MultiWindowController::of(host.engine(id));
    EXPECT_FALSE(awaitTask(sub->invokeMethod(0, u"echo"_qs, {})).has_value());

    // A missing window and a failing handler look alike to the caller; only the log tells them
    // apart.
    QvLogCapture log;
    EXPECT_FALSE(awaitTask(main->invokeMethod(42, u"echo"_qs, {})).has_value());
    EXPECT_FALSE(awaitTask(main->invokeMethod(id, u"fail"_qs, {})).has_value());
    EXPECT_TRUE(log.contains(u"no window 42"_qs));
    EXPECT_TRUE(log.contains(u"broken"_qs));
}

TEST_F(MultiWindowFixture, PreventCloseInterceptsAndReportsOtherwiseTheWindowCloses) {
    const int id = createStarted(u""_qs);
    auto window = host.window(id);
    window->show();
    // Attached after show, so that the prevented close accounts for the single event counted
    // below.
    QSignalSpy events(window, &TopLevelWindow::windowEvent);
    QSignalSpy closedIds(&host, &MultiWindowHost::subWindowClosed);

    window->setPreventClose(true);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<WindowEvent>(), WindowEvent::closeRequested);
    EXPECT_EQ(host.subWindowIds(), QList<int>{id});

    // Becomes null when the engine is deleted, which may happen on a later turn than the close;
    // hence the wait below.
    QPointer<Engine> engine = host.engine(id);
    window->setPreventClose(false);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closedIds.count(), 1);
    EXPECT_TRUE(host.subWindowIds().isEmpty());
    EXPECT_EQ(host.window(id), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&engine] { return engine.isNull(); }, 5000));
    EXPECT_FALSE(
        awaitTask(MultiWindowController::of(&mainEngine)->invokeMethod(id, u"echo"_qs, {})).has_value());
}

TEST_F(MultiWindowFixture, WindowControlsActOnTheAddressedWindow) {
    const int id = createStarted(u""_qs);
    auto window = host.window(id);
    window->setBackgroundColor(Qt::black);
    window->setFrame(QRect(0, 0, 1300, 740));
    window->center();
    // Centred in the visible area: (1920 - 1300) / 2 = 310 and (1040 - 740) / 2 = 150. The full
    // height would give 170.
    EXPECT_EQ(window->frame(), QRect(310, 150, 1300, 740));
    window->setTitle(u"Remote Desktop - Kestrune"_qs);
    EXPECT_EQ(window->widget()->windowTitle(), u"Remote Desktop - Kestrune"_qs);
    EXPECT_EQ(window->backgroundColor(), QColor(Qt::black));

    window->setTitleBarVisible(false);
    EXPECT_FALSE(window->isTitleBarVisible());
    window->show();
    // Qt hides a widget when its window flags change, so the window has to be shown again if it
    // was visible.
    window->setTitleBarVisible(true);
    EXPECT_TRUE(window->isVisible()); // a chrome change does not hide the window

    window->setFullscreen(true);
    EXPECT_TRUE(window->isFullscreen());
    // Asked for during fullscreen, the maximized state must still hold once fullscreen ends.
    window->maximize();
    window->setFullscreen(false);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_TRUE(window->isMaximized());
    window->hide();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(mainWindow.isVisible()); // only the addressed window changed
}

TEST_F(MultiWindowFixture, ClosingTheHostClosesItsSubWindows) {
    auto own = std::make_unique<MultiWindowHost>(screens);
    own->setAppMain([](Engine*) { return 0; });
    // The start is not awaited, so the host is destroyed without a turn of the event loop in
    // between.
    const int id = own->createWindow(u""_qs);
    QPointer<Engine> engine = own->engine(id);
    QPointer<QWidget> widget = own->window(id)->widget();
    own.reset();
    // Checked without waiting: unlike after a single close, engine and widget must be gone when
    // the host's destructor returns.
    EXPECT_TRUE(engine.isNull());
    EXPECT_TRUE(widget.isNull());
}
