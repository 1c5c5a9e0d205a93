// The real runner of the build tree with the real application module and the stand-in core.
#include "runner_bundle.h"
#include "test_wait.h"
#include "x_display.h"

#include "linux/single_instance.h"

#include <gtest/gtest.h>

namespace {
const QString kBundleRunner = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/kestrune");

std::unique_ptr<QProcess> startBundle(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    // The settings of the run stay in the test's private folder.
    const QString home = environment.value(u"XDG_RUNTIME_DIR"_qs) + u"/home"_qs;
    environment.insert(u"HOME"_qs, home);
    environment.insert(u"XDG_CONFIG_HOME"_qs, home + u"/.config"_qs);
    environment.insert(extra);
    process->setProcessEnvironment(environment);
    process->start(kBundleRunner, arguments);
    return process;
}

// An X server of the test's own, without a window manager, so that the program's windows can be
// moved and closed as a user does it.
class XServer {
public:
    XServer() {
        // Xvfb picks a free display and writes its number once it takes connections.
        _process.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"1600x1000x24"_qs,
                                    u"-nolisten"_qs, u"tcp"_qs});
        QByteArray output;
        if (eventually([this, &output] {
                output += _process.readAllStandardOutput();
                return output.contains('\n');
            }))
            _name = u":"_qs + QString::fromLatin1(output.trimmed());
    }
    ~XServer() {
        _process.terminate();
        _process.waitForFinished();
    }
    const QString& name() const { return _name; }

private:
    QProcess _process;
    QString _name;
};

// A running program and what it has logged so far.
struct RunningBundle {
    std::unique_ptr<QProcess> process;
    QByteArray log;

    bool logs(const QByteArray& text) {
        return eventually([this, &text] {
            log += process->readAllStandardError();
            return log.contains(text);
        });
    }
};
} // namespace

// With no client the connection manager closes its own window after its empty ticks; the models
// that asked for the close are gone with it, and the process ends cleanly.
TEST(AppBundle, TheConnectionManagerClosesItselfAndTheProcessExitsCleanly) {
    PrivateRuntimeDir runtime;
    auto process = startBundle({u"--cm"_qs});
    const auto result = RunnerBundle::finish(*process);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.right(2000).toStdString();
}

// A second start with a connect command line opens that session in the running instance, as the
// same command line opens it in a first start.
TEST(AppBundle, ASecondStartWithConnectOpensTheSessionInTheRunningInstance) {
    PrivateRuntimeDir runtime;
    auto first = startBundle({});
    ASSERT_TRUE(first->waitForStarted(30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return bool(SingleInstance::connectTo(u"Kestrune"_qs)); }, 30000));

    auto second = startBundle({u"--connect"_qs, u"987654321"_qs});
    const auto handedOver = RunnerBundle::finish(*second);
    EXPECT_EQ(handedOver.exitCode, 1); // the running instance took it over

    QByteArray firstLog;
    const bool opened = QTest::qWaitFor(
        [&first, &firstLog] {
            firstLog += first->readAllStandardError();
            return firstLog.contains("added for 987654321");
        },
        30000);
    EXPECT_TRUE(opened) << firstLog.right(3000).toStdString();
    first->kill();
    first->waitForFinished();
}

// Two session windows that the user moved, closed, and that are closed together when the main window
// quits, reopen where they were at the next start, each for its own peer. The second start opens them
// in the other order, so a window that merely got the default place of its number does not pass.
TEST(AppBundle, SessionWindowsClosedTogetherAtExitReopenWhereTheyWere) {
    PrivateRuntimeDir runtime;
    XServer server;
    ASSERT_FALSE(server.name().isEmpty()) << "Xvfb did not start";
    XDisplay display(server.name().toStdString());
    ASSERT_TRUE(display.isConnected());
    const QString standinHome = runtime.path() + u"/standin"_qs;
    ASSERT_TRUE(QDir().mkpath(standinHome));
    {
        // Each connection in a window of its own.
        QFile options(standinHome + u"/local_options.json"_qs);
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write(R"({"enable-open-new-connections-in-tabs": "N"})");
    }
    const auto environment = environmentOf({{u"QT_QPA_PLATFORM"_qs, u"xcb"_qs},
                                            {u"DISPLAY"_qs, server.name()},
                                            {u"QUORVANE_STANDIN_HOME"_qs, standinHome}});
    const auto startProgram = [&environment, &display] {
        RunningBundle program{startBundle({}, environment), {}};
        EXPECT_TRUE(program.process->waitForStarted(30000));
        // The user starts the second time once the first window is there: a command line handed over
        // while the running instance is still starting is not looked at.
        EXPECT_TRUE(eventually([&display] { return display.findWindow("Kestrune").has_value(); }));
        EXPECT_TRUE(eventually([] { return bool(SingleInstance::connectTo(u"Kestrune"_qs)); }));
        return program;
    };
    const auto openSession = [&environment, &display](RunningBundle& program,
                                                      const QString& peer) -> std::optional<xcb_window_t> {
        auto second = startBundle({u"--connect"_qs, peer}, environment);
        EXPECT_EQ(RunnerBundle::finish(*second).exitCode, 1);
        const std::string title = peer.toStdString() + " - Remote Desktop - Kestrune";
        std::optional<xcb_window_t> window;
        EXPECT_TRUE(eventually([&display, &title, &window, &program] {
            program.log += program.process->readAllStandardError();
            return (window = display.findWindow(title)).has_value();
        })) << title
            << "\n"
            << program.log.right(6000).toStdString();
        return window;
    };
    const QString peerA = u"100000002"_qs;
    const QString peerB = u"100000003"_qs;
    const XFrame frameA{60, 40, 1040, 700};
    const XFrame frameB{420, 260, 1120, 720};

    auto first = startProgram();
    const auto windowA = openSession(first, peerA);
    const auto windowB = openSession(first, peerB);
    ASSERT_TRUE(windowA && windowB);
    display.setFrame(*windowA, frameA);
    display.setFrame(*windowB, frameB);
    ASSERT_TRUE(first.logs("Saving frame: 1: 1040/700, offset:60/40,"))
        << first.log.right(3000).toStdString();
    ASSERT_TRUE(first.logs("Saving frame: 2: 1120/720, offset:420/260,"))
        << first.log.right(3000).toStdString();
    // The user closes both session windows, which stay hidden for reuse, then quits the main window.
    for (const auto window : {*windowA, *windowB}) {
        display.close(window);
        EXPECT_TRUE(eventually([&display, window] { return !display.isShown(window); }));
    }
    const auto mainWindow = display.findWindow("Kestrune");
    ASSERT_TRUE(mainWindow);
    display.close(*mainWindow);
    const auto ended = RunnerBundle::finish(*first.process);
    first.log += ended.standardError;
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_TRUE(first.log.contains("closing multi window, type: WindowType.RemoteDesktop id: 1"));
    EXPECT_TRUE(first.log.contains("closing multi window, type: WindowType.RemoteDesktop id: 2"));

    auto second = startProgram();
    const auto reopenedB = openSession(second, peerB);
    const auto reopenedA = openSession(second, peerA);
    ASSERT_TRUE(reopenedA && reopenedB);
    EXPECT_TRUE(eventually([&display, &reopenedA, &frameA] { return display.frame(*reopenedA) == frameA; }))
        << display.frame(*reopenedA);
    EXPECT_TRUE(eventually([&display, &reopenedB, &frameB] { return display.frame(*reopenedB) == frameB; }))
        << display.frame(*reopenedB);
    second.process->kill();
    second.process->waitForFinished();
}
