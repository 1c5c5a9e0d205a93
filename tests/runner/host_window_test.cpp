/*
 * Runs the host window with a small test application module and checks start-up, failure, the
 * first-frame watchdog and the mouse call on the host channel. Creating the native window loads
 * the module and calls its entry point, so the engine may be used only after that call has
 * succeeded. The remaining tests cover the plugin sets of main and sub windows, and the local
 * socket through which a second start passes its request to the running instance. Replies and
 * signals arrive through the event loop, hence the waits with a time limit.
 */
#include "engine.h"
#include "engine_plugins.h"
#include "host_channel.h"
#include "linux/host_window.h"
#include "linux/single_instance.h"
#include "qv_log.h"

#include "await_task.h"
#include "runner_bundle.h"

#include <QCursor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// The module's entry point returns the number in FAKE_APP_RESULT, or 0 when it is unset, so a test
// can make start-up fail without another module.
EngineProject fakeAppProject(Arguments arguments = {}) {
    EngineProject project;
    project.applicationModulePath = FAKE_APP_PATH;
    project.entryArguments = std::move(arguments);
    return project;
}

const QString kChannel = QString::fromLatin1(kHostChannel);
} // namespace

TEST(HostWindow, StartsTheEngineWithPluginsAndEntryArgumentsHidden) {
    // The two bytes C3 A9 are the UTF-8 form of U+00E9. The entry arguments must come out as that
    // single character, not as two.
    HostWindow window(fakeAppProject({"--connect", "\xC3\xA9"}));
    ASSERT_TRUE(window.createNativeWindow(u"Kestrune"_qs, {10, 20, 800, 600}, true));
    ASSERT_NE(window.engine(), nullptr);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), u"Kestrune"_qs);
    EXPECT_TRUE(window.showsOnTaskbar());
    EXPECT_EQ(window.engine()->entryArguments(), (QStringList{u"--connect"_qs, u"\u00e9"_qs}));
    EXPECT_EQ(window.engine()->pluginNames(), mainWindowPlugins());
    EXPECT_EQ(window.engine()->view()->parentWidget(), &window);
    EXPECT_EQ(mainWindowPlugins().size(), 11);
    // Pins a position as well as the count, so reordering the plugin list fails here even if no
    // plugin is lost.
    EXPECT_EQ(mainWindowPlugins().indexOf(QString::fromLatin1(PluginKey::deepLinks)), 7);
}

TEST(HostWindow, ConnectionManagerHasNoTaskbarButton) {
    HostWindow window(fakeAppProject());
    ASSERT_TRUE(window.createNativeWindow(u"Kestrune - Connection Manager"_qs, {10, 10, 800, 600}, false));
    EXPECT_FALSE(window.showsOnTaskbar());
}

TEST(HostWindow, FailsWithoutApplicationModule) {
    QvLogCapture log;
    EngineProject project;
    project.applicationModulePath = "/nonexistent/data/app.so";
    HostWindow window(project);
    EXPECT_FALSE(window.createNativeWindow(u"Kestrune"_qs, {10, 10, 800, 600}, true));
    // A failed start leaves neither an engine nor a running watchdog behind.
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_FALSE(window.isWatchdogRunning());
    EXPECT_TRUE(log.contains(u"Failed to load the application module /nonexistent/data/app.so"_qs));
}

TEST(HostWindow, FailsWhenTheApplicationEntryFails) {
    qputenv("FAKE_APP_RESULT", "3");
    HostWindow window(fakeAppProject());
    EXPECT_FALSE(window.createNativeWindow(u"Kestrune"_qs, {10, 10, 800, 600}, true));
    // The environment belongs to the whole process, so a value left set would make later tests in
    // the same run fail to start their window.
    qunsetenv("FAKE_APP_RESULT");
}

TEST(HostWindow, WatchdogStopsAfterTheFirstFrame) {
    HostWindow window(fakeAppProject());
    ASSERT_TRUE(window.createNativeWindow(u"Kestrune"_qs, {10, 10, 800, 600}, true));
    // The watchdog already runs after creation, before the window is shown.
    EXPECT_TRUE(window.isWatchdogRunning());
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.engine()->hasRenderedFirstFrame(); }, 10000));
    // The watchdog is waited for separately, so the test does not require it to stop in the same
    // turn in which the engine reports its frame.
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.isWatchdogRunning(); }, 10000));
    EXPECT_TRUE(window.watchdog().hasFirstFrame());
    window.hide();
    window.show(); // after the first frame a show does not re-arm
    EXPECT_FALSE(window.isWatchdogRunning());
}

// A start that opens only a session window leaves the main window hidden: its view still renders
// a first frame and the watchdog stops without giving up.
TEST(HostWindow, AWindowKeptHiddenStillRendersItsFirstFrame) {
    QvLogCapture log;
    HostWindow window(fakeAppProject());
    ASSERT_TRUE(window.createNativeWindow(u"Kestrune"_qs, {10, 10, 800, 600}, true));
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.isWatchdogRunning(); }, 10000));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.watchdog().hasFirstFrame());
    EXPECT_FALSE(log.contains(u"did not render its first frame"_qs));
}

TEST(HostWindow, BumpMouseMovesTheCursorBy32BitValuesOnly) {
    HostWindow window(fakeAppProject());
    ASSERT_TRUE(window.createNativeWindow(u"Kestrune"_qs, {10, 10, 800, 600}, true));
    struct Case {
        const char* name;
        QVariant arguments;
        QPoint moved;
    };
    // Only 32-bit integers count, and each value is judged alone: with a 64-bit dx of 5 and an int
    // dy of 4 the cursor goes from 300,300 to 300,304. Reals, text and unknown shapes count as 0.
    // A list is read as dx, then dy, and a missing dy is 0.
    const Case cases[] = {
        {"map dx only", QVariantMap{{u"dx"_qs, 5}}, {5, 0}},
        {"map dx and dy", QVariantMap{{u"dx"_qs, -3}, {u"dy"_qs, 7}}, {-3, 7}},
        {"hash", QVariantHash{{u"dx"_qs, 2}, {u"dy"_qs, 2}}, {2, 2}},
        {"list of one", QVariantList{5}, {5, 0}},
        {"list of two", QVariantList{1, -1}, {1, -1}},
        {"64-bit value", QVariantMap{{u"dx"_qs, qint64(5)}, {u"dy"_qs, 4}}, {0, 4}},
        {"real and text", QVariantMap{{u"dx"_qs, 1.0}, {u"dy"_qs, u"4"_qs}}, {0, 0}},
        {"no arguments", QVariant(), {0, 0}},
        {"other shape", QVariant(9), {0, 0}},
    };
    for (const auto& c : cases) {
        // Every case starts from the same point, otherwise the moves would add up from one case to
        // the next.
        QCursor::setPos(300, 300);
        const auto reply = awaitTask(window.engine()->invokeMethod(kChannel, u"bumpMouse"_qs, c.arguments));
        EXPECT_TRUE(reply.implemented) << c.name;
        // The reply is true even when no value was usable and the cursor stayed where it was.
        EXPECT_EQ(reply.value, QVariant(true)) << c.name;
        EXPECT_EQ(QCursor::pos(), QPoint(300, 300) + c.moved) << c.name;
    }
    EXPECT_FALSE(awaitTask(window.engine()->invokeMethod(kChannel, u"other"_qs, {})).implemented);
}

TEST(EnginePlugins, SubWindowsGetOnlyTheTexturePlugins) {
    QvLogCapture log;
    Engine engine({});
    onSubWindowCreated(&engine);
    // A null engine is accepted and changes nothing.
    onSubWindowCreated(nullptr);
    EXPECT_EQ(engine.pluginNames(), (QStringList{u"texture_rgba_renderer"_qs, u"gpu_texture_renderer"_qs}));
    EXPECT_TRUE(log.contains(u"Registering plugin texture_rgba_renderer"_qs));

    Engine main({});
    attachPlugins(main);
    EXPECT_EQ(main.pluginNames(), mainWindowPlugins());
    for (const auto& key : mainWindowPlugins())
        EXPECT_TRUE(log.contains(u"Registering plugin "_qs + key)) << key.toStdString();
}

TEST(SingleInstance, HandsOverShowAndCommandLineAndDropsGarbage) {
    // Must come before the server listens, because the runtime folder it sets keeps the sockets of
    // parallel tests apart.
    PrivateRuntimeDir runtime;
    SingleInstance server;
    // The accent, slash and dots test how a title becomes a socket name; the last check of this
    // test wants no ".." in the final path part.
    const auto title = u"Kestrune test \u00e9/../x"_qs;
    ASSERT_TRUE(server.listen(title));
    QSignalSpy shows(&server, &SingleInstance::showRequested);
    QSignalSpy links(&server, &SingleInstance::linkReceived);

    auto socket = SingleInstance::connectTo(title);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(SingleInstance::sendShow(socket));
    EXPECT_TRUE(QTest::qWaitFor([&shows] { return shows.count() == 1; }, 10000));

    // Each message uses a connection of its own.
    socket = SingleInstance::connectTo(title);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(SingleInstance::sendCommandLine(socket, {u"quorvane://connection/123"_qs, u"a b"_qs}));
    ASSERT_TRUE(QTest::qWaitFor([&links] { return links.count() == 1; }, 10000));
    EXPECT_EQ(links.at(0).at(0).toString(), u"quorvane://connection/123"_qs);
    // The signal carries the link first and then the full argument list, in which "a b" remains
    // one argument despite its space.
    EXPECT_EQ(links.at(0).at(1).toStringList(), (QStringList{u"quorvane://connection/123"_qs, u"a b"_qs}));

    QvLogCapture log;
    // Three ways to be wrong: text that is not JSON, a link action whose arguments are a number,
    // and valid JSON whose top level is an array.
    for (const QByteArray& garbage :
         {QByteArray("{not json"), QByteArray(R"({"action":"link","arguments":7})"),
          QByteArray(R"([1,2])")}) {
        socket = SingleInstance::connectTo(title);
        ASSERT_TRUE(socket);
        EXPECT_TRUE(socket.writeAll(garbage.toStdString(), 5000ms));
        socket.close();
    }
    // The counts below prove something only after the server has dealt with the input, so the test
    // first waits for three log lines. Both counts must still be 1 from the valid messages.
    EXPECT_TRUE(QTest::qWaitFor([&log] { return log.lines().size() >= 3; }, 10000));
    EXPECT_EQ(links.count(), 1);
    EXPECT_EQ(shows.count(), 1);

    // Nothing listens under this title, so the connection tests as false.
    EXPECT_FALSE(SingleInstance::connectTo(u"Kestrune other"_qs));
    EXPECT_TRUE(SingleInstance::serverName(title).contains(u"FRONTEND_RUNNER_WIN32_WINDOW-"_qs));
    EXPECT_FALSE(SingleInstance::serverName(title).section(u'/', -1).contains(u".."_qs));
}
