#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A private per-user runtime folder for the test process and the runners it starts, so that
// single-instance sockets of parallel tests never meet.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() { qputenv("XDG_RUNTIME_DIR", _dir.path().toLocal8Bit()); }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

// A copy of the real runner in a folder of its own, beside a fake core (or none) and the fake
// application module in data/app.so.
class RunnerBundle {
public:
    explicit RunnerBundle(const QString& corePath) {
        const QDir folder(_folder.path());
        copy(QStringLiteral(KESTRUNE_RUNNER_PATH), folder.filePath(u"kestrune"_qs));
        copy(QStringLiteral(KESTRUNE_PLATFORM_PATH),
             folder.filePath(QFileInfo(KESTRUNE_PLATFORM_PATH).fileName()));
        if (!corePath.isEmpty()) copy(corePath, folder.filePath(u"libquorvane.so"_qs));
        folder.mkdir(u"data"_qs);
        copy(QStringLiteral(FAKE_APP_PATH), folder.filePath(u"data/app.so"_qs));
    }

    QString path() const { return _folder.path(); }
    QString file(const QString& name) const { return QDir(_folder.path()).filePath(name); }

    // A runner process with the test's environment plus `extra`.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& extra = {}) const {
        auto process = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        environment.insert(extra);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(_folder.path());
        process->start(file(u"kestrune"_qs), arguments);
        return process;
    }

    struct Result {
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    Result run(const QStringList& arguments, const QProcessEnvironment& extra = {}) const {
        auto process = start(arguments, extra);
        return finish(*process);
    }

    static Result finish(QProcess& process, int timeoutMs = 60000) {
        const bool finished = process.waitForFinished(timeoutMs);
        EXPECT_TRUE(finished) << "the runner did not end";
        if (!finished) process.kill(), process.waitForFinished();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // What the fake application's entry point recorded, once it has.
    static QJsonObject waitForAppLog(const QString& path, int timeoutMs = 30000) {
        if (!QTest::qWaitFor([&path] { return QFile::exists(path); }, timeoutMs)) return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    static void copy(const QString& from, const QString& to) {
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
        QFile::setPermissions(to, QFile::permissions(from));
    }

    QTemporaryDir _folder;
};

inline QProcessEnvironment environmentOf(std::initializer_list<std::pair<QString, QString>> values) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : values)
        environment.insert(name, value);
    return environment;
}
