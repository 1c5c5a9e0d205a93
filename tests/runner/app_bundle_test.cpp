// The real runner of the build tree with the real application module and the stand-in core.
#include "runner_bundle.h"

#include <gtest/gtest.h>

namespace {
const QString kBundleRunner = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/kestrune");

std::unique_ptr<QProcess> startBundle(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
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
