// The real runner of the build tree with the real application module and the stand-in core.
#include "runner_bundle.h"

#include "linux/single_instance.h"

#include <gtest/gtest.h>

namespace {
const QString kBundleRunner = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/kestrune");

std::unique_ptr<QProcess> startBundle(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    // The settings of the run stay in the test's private folder.
    const QString home = environment.value(u"XDG_RUNTIME_DIR"_qs) + u"/home"_qs;
    environment.insert(u"HOME"_qs, home);
    environment.insert(u"XDG_CONFIG_HOME"_qs, home + u"/.config"_qs);
    process->setProcessEnvironment(environment);
    process->start(kBundleRunner, arguments);
    return process;
}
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
    ASSERT_TRUE(QTest::qWaitFor([] { return SingleInstance::connectTo(u"Kestrune"_qs) != nullptr; }, 30000));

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
