// The real runner started in a folder of its own with fake cores and a fake application module.
#include "linux/single_instance.h"
#include "runner_bundle.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {
// A missing key, or a value that is no array, gives an empty list, because toArray() falls back to
// an empty array. A record that was never written therefore shows up as a failed comparison and
// not as a crash.
QStringList arrayOf(const QJsonObject& record, const QString& key) {
    QStringList list;
    for (const auto& value : record.value(key).toArray())
        list.append(value.toString());
    return list;
}

// A file that can't be opened and an empty file both give an empty string, so the caller can't
// tell them apart. The tests expect a non-empty text, so either one fails them.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST(RunnerProcess, StartUpFailuresWriteTheirMessageAndExitCode) {
    PrivateRuntimeDir runtime;
    struct Case {
        const char* name;
        QString core;
        QProcessEnvironment environment;
        int exitCode;
        QByteArray output;
    };
    // The real core on the library path must not be taken: only the program's own folder counts.
    const auto searchPath = environmentOf({{u"LD_LIBRARY_PATH"_qs, QFileInfo(REAL_CORE_PATH).path()}});
    // The first three cases take away one thing each that the start needs, and each has its own
    // message with exit code 1. A null list from the core is no failure: the program ends quietly
    // with 0 and prints nothing.
    const Case cases[] = {
        {"no core library", {}, searchPath, 1, "Failed to load libquorvane.so.\n"},
        {"no start-up entry", FAKE_CORE_NO_ENTRY_PATH, {}, 1, "Failed to get quorvane_core_main.\n"},
        {"no free_c_args", FAKE_CORE_NO_FREE_PATH, {}, 1, "Failed to get free_c_args.\n"},
        {"null list", FAKE_CORE_FULL_PATH, environmentOf({{u"FAKE_CORE_MODE"_qs, u"null"_qs}}), 0, ""},
    };
    for (const auto& c : cases) {
        RunnerBundle bundle(c.core);
        auto environment = c.environment;
        // The log lies in the folder of this case's own bundle, so its absence after the run shows
        // that this start never got as far as the application module.
        environment.insert(u"FAKE_APP_LOG"_qs, bundle.file(u"app.json"_qs));
        const auto result = bundle.run({u"--connect"_qs, u"1"_qs}, environment);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
        EXPECT_FALSE(QFile::exists(bundle.file(u"app.json"_qs))) << c.name << ": no window";
    }
}

TEST(RunnerProcess, EntryArgumentsTitleAndFilter) {
    PrivateRuntimeDir runtime;
    struct Case {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
        // The process arguments come first, then the core's strings. With installation disabled,
        // both "--install" among the process arguments go, while the one from the core stays:
        // "--installx", then "--install" and "--cm" from the core.
        QStringList entryArguments;
        // The title follows the first process argument left after the filter. "--install
        // --connect" with installation disabled is titled "Kestrune", since "--connect" is then
        // first. A "--cm" that comes only from the core does not change the title, as "name call
        // fails" shows.
        QString title;
        bool tool;
        // The whole content of the core's log, so a missing or a second free_c_args line fails the
        // case. The number is the count of the core's strings, not of the merged arguments:
        // "installation disabled" passes three process arguments and two core strings, and expects
        // 2.
        QString freed;
    };
    const Case cases[] = {
        {"count 0",
         {u"a  "_qs, u"b\t"_qs},
         environmentOf({{u"FAKE_CORE_MODE"_qs, u"zero"_qs}}),
         {u"a  "_qs, u"b\t"_qs},
         u"Kestrune"_qs,
         false,
         u"free_c_args 0 same\n"_qs},
        {"installation disabled",
         {u"--install"_qs, u"--installx"_qs, u"--install"_qs},
         environmentOf(
             {{u"FAKE_CORE_NO_INSTALL"_qs, u"1"_qs}, {u"FAKE_CORE_STRINGS"_qs, u"--install\n--cm"_qs}}),
         {u"--installx"_qs, u"--install"_qs, u"--cm"_qs},
         u"Kestrune - Install"_qs,
         false,
         u"free_c_args 2 same\n"_qs},
        {"installation disabled, connect first",
         {u"--install"_qs, u"--connect"_qs},
         environmentOf({{u"FAKE_CORE_NO_INSTALL"_qs, u"1"_qs}}),
         {u"--connect"_qs},
         u"Kestrune"_qs,
         false,
         u"free_c_args 0 same\n"_qs},
        {"installation allowed",
         {u"--install"_qs},
         environmentOf({{u"FAKE_CORE_STRINGS"_qs, u"x"_qs}}),
         {u"--install"_qs, u"x"_qs},
         u"Kestrune - Install"_qs,
         false,
         u"free_c_args 1 same\n"_qs},
        {"connection manager, core name",
         {u"--cm"_qs},
         environmentOf({{u"FAKE_CORE_APP_NAME"_qs, u"Other"_qs}}),
         {u"--cm"_qs},
         u"Other - Connection Manager"_qs,
         true,
         u"free_c_args 0 same\n"_qs},
        {"name call fails",
         {},
         environmentOf({{u"FAKE_CORE_APP_NAME_FAIL"_qs, u"1"_qs}, {u"FAKE_CORE_STRINGS"_qs, u"--cm"_qs}}),
         {u"--cm"_qs},
         u"Kestrune"_qs,
         false,
         u"free_c_args 1 same\n"_qs},
    };
    for (const auto& c : cases) {
        RunnerBundle bundle(FAKE_CORE_FULL_PATH);
        auto environment = c.environment;
        environment.insert(u"FAKE_APP_LOG"_qs, bundle.file(u"app.json"_qs));
        environment.insert(u"FAKE_CORE_LOG"_qs, bundle.file(u"core.log"_qs));
        // run() needs the program to end before it has an exit code to give. The next test leaves
        // this variable out for the instance that has to stay open.
        environment.insert(u"FAKE_APP_CLOSE"_qs, u"1"_qs);
        const auto result = bundle.run(c.arguments, environment);
        EXPECT_EQ(result.exitCode, 0) << c.name << result.standardError.toStdString();
        EXPECT_EQ(result.standardOutput, QByteArray()) << c.name;
        const auto record = RunnerBundle::waitForAppLog(bundle.file(u"app.json"_qs));
        EXPECT_EQ(arrayOf(record, u"arguments"_qs), c.entryArguments) << c.name;
        EXPECT_EQ(record.value(u"title"_qs).toString(), c.title) << c.name;
        EXPECT_EQ(record.value(u"tool"_qs).toBool(), c.tool) << c.name;
        EXPECT_EQ(arrayOf(record, u"plugins"_qs).size(), 11) << c.name;
        EXPECT_EQ(readFile(bundle.file(u"core.log"_qs)), c.freed) << c.name;
    }
}

TEST(RunnerProcess, SecondStartRaisesOrHandsOverUnlessBypassed) {
    PrivateRuntimeDir runtime;
    RunnerBundle bundle(FAKE_CORE_FULL_PATH);
    // Started without FAKE_APP_CLOSE, so it keeps running through the whole test until it is
    // killed at the end.
    auto first = bundle.start({}, environmentOf({{u"FAKE_APP_LOG"_qs, bundle.file(u"first.json"_qs)}}));
    ASSERT_TRUE(first->waitForStarted(30000));
    // A started process does not listen yet. Without this wait the next start could find no one to
    // talk to and open a window of its own instead of ending with 1.
    ASSERT_TRUE(QTest::qWaitFor([] { return bool(SingleInstance::connectTo(u"Kestrune"_qs)); }, 30000));
    QByteArray firstLog;
    // Reading takes the output out of the process object, so it is gathered in firstLog and
    // searched as a whole; a line that arrives in two pieces is still found. Text once seen stays
    // found, so each call needs a line that no earlier step has produced.
    const auto firstLogs = [&first, &firstLog](const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                firstLog += first->readAllStandardError();
                return firstLog.contains(line);
            },
            30000);
    };

    // No arguments (and a failing name call, which keeps "Kestrune"): the running window comes up.
    auto second = bundle.run({}, environmentOf({{u"FAKE_CORE_APP_NAME_FAIL"_qs, u"1"_qs}}));
    // Exit code 1 means the start left the work to the running instance. A start that opened its
    // own window and closed it ends with 0, as the bypass cases below do.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.standardOutput, QByteArray());
    EXPECT_TRUE(firstLogs("Another start asked to show this window"));

    // Connect arguments go over as a link; "--cm" among the core's strings does not bypass.
    second = bundle.run({u"--connect"_qs, u"123"_qs}, environmentOf({{u"FAKE_CORE_STRINGS"_qs, u"--cm"_qs}}));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(firstLogs("Command line from another start: --connect 123"));

    // A handed-over password stays out of the running instance's log.
    second = bundle.run({u"--connect"_qs, u"456"_qs, u"--password"_qs, u"secretpw"_qs});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(firstLogs("Command line from another start: --connect 456 --password ***"));
    // This has to follow the wait for the masked line: only then does firstLog hold what the
    // running instance wrote about this command line.
    EXPECT_FALSE(firstLog.contains("secretpw"));

    // "--cm" anywhere bypasses; only a first "--cm" makes the connection manager's window.
    struct Case {
        QStringList arguments;
        QString title;
        bool tool;
    };
    // The second case keeps the two rules apart: "--cm" in second place is enough to bypass the
    // running instance, but the title and the window kind still follow "--connect".
    const Case cases[] = {
        {{u"--cm"_qs}, u"Kestrune - Connection Manager"_qs, true},
        {{u"--connect"_qs, u"--cm"_qs}, u"Kestrune"_qs, false},
    };
    for (const auto& c : cases) {
        const auto log = bundle.file(u"bypass.json"_qs);
        // Both cases write to the same path. A record left from the first would be taken for the
        // second one's.
        QFile::remove(log);
        const auto bypass = bundle.run(
            c.arguments, environmentOf({{u"FAKE_APP_LOG"_qs, log}, {u"FAKE_APP_CLOSE"_qs, u"1"_qs}}));
        EXPECT_EQ(bypass.exitCode, 0) << bypass.standardError.toStdString();
        const auto record = RunnerBundle::waitForAppLog(log);
        EXPECT_EQ(record.value(u"title"_qs).toString(), c.title);
        EXPECT_EQ(record.value(u"tool"_qs).toBool(), c.tool);
    }

    // Neither the handed-over command lines nor the bypassing starts may have ended the first
    // instance.
    EXPECT_EQ(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished(30000);
}
