// The single-instance socket against planted listeners and connection floods.
#include "linux/single_instance.h"
#include "qv_log.h"

#include "runner_bundle.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace {

int connectRaw(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A listener someone else put where a later start might look; keeps what reaches it.
class PlantedListener {
public:
    // `owner`: listen as that user (root only), as another user's program would.
    explicit PlantedListener(const QString& path, std::optional<uid_t> owner = std::nullopt) {
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path.toStdString();
        if (owner) {
            EXPECT_EQ(::seteuid(*owner), 0);
        }
        EXPECT_EQ(::listen(_fd, 16), 0);
        if (owner) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    ~PlantedListener() {
        for (const int fd : _accepted)
            ::close(fd);
        ::close(_fd);
    }
    QByteArray received() {
        for (int fd; (fd = ::accept4(_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            _accepted.push_back(fd);
        char buffer[4096];
        for (const int fd : _accepted)
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                _bytes.append(buffer, n);
        return _bytes;
    }

private:
    int _fd = -1;
    std::vector<int> _accepted;
    QByteArray _bytes;
};

// Sets an environment variable (or removes it) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QString> value) : _name(name), _old(qgetenv(name)) {
        _had = qEnvironmentVariableIsSet(name);
        value ? qputenv(name, value->toLocal8Bit()) : qunsetenv(name);
    }
    ~ScopedEnv() { _had ? qputenv(_name, _old) : qunsetenv(_name); }

private:
    const char* _name;
    QByteArray _old;
    bool _had = false;
};

const QString kTitle = u"Kestrune single instance test"_qs;

TEST(SingleInstance, TalksOnlyToTheUsersOwnListenerInAPrivateFolder) {
    QTemporaryDir scratch;
    const QString base = QFileInfo([] {
                             PrivateRuntimeDir runtime;
                             return SingleInstance::serverName(kTitle);
                         }())
                             .fileName();
    const auto folder = [&scratch](const QString& name, mode_t mode) {
        const auto path = scratch.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const QString uid = QString::number(::getuid());

    struct Case {
        const char* name;
        std::function<QString()> plant; // sets the scene, returns the folder of the planted listener
        std::optional<uid_t> owner;
    };
    std::vector<Case> cases{
        {"runtime folder open to others",
         [&] {
             qputenv("XDG_RUNTIME_DIR", folder(u"open-runtime"_qs, 0777).toLocal8Bit());
             qputenv("TMPDIR", folder(u"tmp0"_qs, 0700).toLocal8Bit()); // the fallback has no listener
             return scratch.filePath(u"open-runtime"_qs);
         }},
        {"no runtime folder, temporary folder's socket folder open to others",
         [&] {
             qunsetenv("XDG_RUNTIME_DIR");
             qputenv("TMPDIR", folder(u"tmp1"_qs, 0777).toLocal8Bit());
             return folder(u"tmp1/kestrune-"_qs + uid, 0777);
         }},
        {"no runtime folder, socket folder is a link",
         [&] {
             qunsetenv("XDG_RUNTIME_DIR");
             qputenv("TMPDIR", folder(u"tmp2"_qs, 0777).toLocal8Bit());
             const auto target = folder(u"elsewhere"_qs, 0700);
             EXPECT_TRUE(QFile::link(target, scratch.filePath(u"tmp2/kestrune-"_qs + uid)));
             return target;
         }},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's listener in the private folder",
                         [&] {
                             const auto runtime = folder(u"private-runtime"_qs, 0700);
                             qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
                             return runtime;
                         },
                         uid_t(65534)});

    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvLogCapture log;
        PlantedListener planted(QDir(c.plant()).filePath(base), c.owner);
        auto socket = SingleInstance::connectTo(kTitle);
        if (socket) SingleInstance::sendCommandLine(*socket, {u"--password"_qs, u"hunter2"_qs});
        EXPECT_FALSE(socket);
        EXPECT_TRUE(planted.received().isEmpty());
        EXPECT_TRUE(log.contains(u"Single instance: "_qs)); // the start says why it runs alone
    }
}

TEST(SingleInstance, AFloodOfConnectionsNeitherBlocksNorEndsTheListener) {
    PrivateRuntimeDir runtime;
    SingleInstance server;
    ASSERT_TRUE(server.listen(kTitle));
    QSignalSpy shows(&server, &SingleInstance::showRequested);
    const auto name = SingleInstance::serverName(kTitle);
    const auto sendShow = [] {
        auto socket = SingleInstance::connectTo(kTitle);
        return socket && SingleInstance::sendShow(*socket);
    };

    // Idle connections and never-ending messages do not keep a later start out.
    std::vector<int> flood;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 200; ++i) {
        if (const int fd = connectRaw(name); fd >= 0) {
            flood.push_back(fd);
            if (i % 10 == 0) (void)::write(fd, chunk.constData(), std::size_t(chunk.size()));
        }
        if (i % 20 == 0) QTest::qWait(10);
    }
    // A start that finds the kernel's queue full of the flood tries again, as a later start would.
    EXPECT_TRUE(QTest::qWaitFor([&sendShow] { return sendShow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&shows] { return shows.count() >= 1; }, 10000));
    const auto showsBefore = shows.count();
    for (const int fd : flood)
        ::close(fd);
    flood.clear();

    // A listener that lost its socket (QLocalServer closes itself and removes the file when
    // accept() fails, as when file handles run out) comes back before a later start misses it.
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_TRUE(QTest::qWaitFor([&sendShow] { return sendShow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&shows, showsBefore] { return shows.count() > showsBefore; }, 10000));
    EXPECT_TRUE(server.isListening());
}

} // namespace
