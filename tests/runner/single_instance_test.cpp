// The single-instance socket against planted listeners and connection floods.
#include "linux/single_instance.h"
#include "linux/single_instance_constants.h"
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

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Returns a descriptor the caller must close, or -1. As the socket does not block, a full queue at
// the listener makes connect() fail at once instead of holding up the test.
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
        // Non-blocking, so that received() can look for new connections and return when there are
        // none.
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path.toStdString();
        // The kernel notes a listener's user at the time of listen(), and that is what a
        // connecting program is told about its peer. Binding comes before the switch because the
        // folder may be closed to that user; afterwards the test has to be root again for its
        // remaining steps.
        if (owner) {
            EXPECT_EQ(::seteuid(*owner), 0);
        }
        EXPECT_EQ(::listen(_fd, 16), 0);
        if (owner) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    // Closing does not remove the socket file; it stays at its path until someone deletes it.
    ~PlantedListener() {
        for (const int fd : _accepted)
            ::close(fd);
        ::close(_fd);
    }
    // Takes what has arrived so far and never waits, so callers poll it. The bytes add up over
    // calls and over all connections. Accepted connections stay open until the destructor, so a
    // sender does not see its connection closed from this end.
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
    // qgetenv() gives an empty value both for an unset and for an empty variable, so _had is kept
    // as well and the destructor can restore either state. The name is held as a pointer and must
    // outlive the object, which a string literal does.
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
    // Only the file name is kept. The folder in which it was computed is gone when the lambda
    // returns, and each case puts a listener of the same name into a folder of its own.
    const QString base = QFileInfo([] {
                             PrivateRuntimeDir runtime;
                             return SingleInstance::serverName(kTitle);
                         }())
                             .fileName();
    // chmod() follows because mkpath() is subject to the umask, which would usually take the write
    // permission for others out of 0777.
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
             // The mode is the only thing wrong with this folder: it belongs to the user and holds
             // a listener with the expected name.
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
             // The folder behind the link is private and the user's own, so the link itself is the
             // only reason left to refuse it.
             const auto target = folder(u"elsewhere"_qs, 0700);
             EXPECT_TRUE(QFile::link(target, scratch.filePath(u"tmp2/kestrune-"_qs + uid)));
             return target;
         }},
    };
    // Giving a folder away and listening as another user both need root, so these two cases are
    // left out for an ordinary user.
    if (::geteuid() == 0) {
        cases.push_back({"runtime folder closed to others but of another owner",
                         [&] {
                             const auto runtime = folder(u"foreign-runtime"_qs, 0700);
                             // The mode stays 0700, so a check of the permissions alone would
                             // accept this folder; the owner has to be compared too.
                             EXPECT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
                             qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
                             qputenv("TMPDIR", folder(u"tmp3"_qs, 0700).toLocal8Bit());
                             return runtime;
                         }});
        cases.push_back({"another user's listener in the private folder",
                         [&] {
                             // Here the folder passes every check. Only the user on the other end
                             // of the connection gives the listener away.
                             const auto runtime = folder(u"private-runtime"_qs, 0700);
                             qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
                             return runtime;
                         },
                         uid_t(65534)});
    }

    // The cases change both variables with qputenv() and qunsetenv() and do not undo it, so a
    // value lasts into the next case. These two objects put the old values back when the test
    // ends.
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvLogCapture log;
        // plant() runs while the constructor's argument is worked out, so the folders and the
        // environment are in place before the listener binds and before connectTo() looks for it.
        PlantedListener planted(QDir(c.plant()).filePath(base), c.owner);
        auto socket = SingleInstance::connectTo(kTitle);
        // Reached only if a connection was made after all. The password would then turn up in the
        // planted listener's bytes, so the test notices what was given away and not just that a
        // socket existed.
        if (socket) SingleInstance::sendCommandLine(socket, {u"--password"_qs, u"hunter2"_qs});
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
    // True means that the message was sent, not that the listener has handled it; the signal count
    // tells that.
    const auto sendShow = [] {
        auto socket = SingleInstance::connectTo(kTitle);
        return socket && SingleInstance::sendShow(socket);
    };

    // Idle connections and never-ending messages do not keep a later start out.
    std::vector<int> flood;
    const QByteArray chunk(64 * 1024, 'x');
    // Of the 200 tries, every tenth that connects also sends 64 KiB with no end of message, and
    // the others stay silent. A refused try is skipped, since the queue may be full at that
    // moment.
    for (int i = 0; i < 200; ++i) {
        if (const int fd = connectRaw(name); fd >= 0) {
            flood.push_back(fd);
            if (i % 10 == 0) (void)::write(fd, chunk.constData(), std::size_t(chunk.size()));
        }
        // The listener runs on this thread's event loop, so it can take connections only while the
        // test waits.
        if (i % 20 == 0) QTest::qWait(10);
    }
    // A start that finds the kernel's queue full of the flood tries again, as a later start would.
    EXPECT_TRUE(QTest::qWaitFor([&sendShow] { return sendShow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&shows] { return shows.count() >= 1; }, 10000));
    // The second half looks for a rise above this count, so a signal from the first half can't
    // satisfy it.
    const auto showsBefore = shows.count();
    for (const int fd : flood)
        ::close(fd);
    flood.clear();

    // A listener that lost its socket file comes back before a later start misses it.
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_TRUE(QTest::qWaitFor([&sendShow] { return sendShow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&shows, showsBefore] { return shows.count() > showsBefore; }, 10000));
    EXPECT_TRUE(server.isListening());
}

// Whether the other end closed the connection (what it sent is read first).
bool isClosedByPeer(const LocalSocket& socket) {
    // recv() gives 0 only at the end of the stream. An open, silent connection gives -1 and unread
    // data gives 1, so both count as not closed. Peeking leaves the byte for a later read.
    char byte = 0;
    return ::recv(socket.descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TEST(SingleInstance, ListenReplacesOnlyASocketNoOneAnswersAndRemovesOnlyItsOwn) {
    PrivateRuntimeDir runtime;
    const auto name = SingleInstance::serverName(kTitle);
    const auto path = QFile::encodeName(name).toStdString();

    // A crashed window's socket: the file stays, no one listens.
    {
        std::error_code error;
        // The socket goes at the end of this block, but its file stays, just as after a crash. The
        // next listen() then finds a path that is taken and that no one answers.
        auto crashed = LocalSocket::listenAt(path, 1, error);
        ASSERT_TRUE(crashed) << error.message();
    }
    ASSERT_TRUE(QFile::exists(name));
    {
        SingleInstance server;
        ASSERT_TRUE(server.listen(kTitle));
        QSignalSpy shows(&server, &SingleInstance::showRequested);
        auto socket = SingleInstance::connectTo(kTitle);
        ASSERT_TRUE(socket);
        EXPECT_TRUE(SingleInstance::sendShow(socket));
        EXPECT_FALSE(socket); // sending ends the connection
        EXPECT_TRUE(QTest::qWaitFor([&shows] { return shows.count() == 1; }, 10000));
    }
    EXPECT_FALSE(QFile::exists(name)); // a window that ends takes its socket with it

    // A window that answers keeps its socket: the second one does not take it over.
    PlantedListener running(name);
    {
        QvLogCapture log;
        // It ends before the connection below is made. That shows that an instance which failed to
        // listen does not remove the other one's file in its destructor either.
        SingleInstance second;
        EXPECT_FALSE(second.listen(kTitle));
        EXPECT_TRUE(log.contains(u"Single instance: can't listen on "_qs));
    }
    auto socket = SingleInstance::connectTo(kTitle);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(SingleInstance::sendShow(socket));
    EXPECT_TRUE(QTest::qWaitFor([&running] { return running.received().contains("show"); }, 10000));
}

TEST(SingleInstance, AnEndingWindowLeavesAnotherWindowsSocketAtItsPath) {
    PrivateRuntimeDir runtime;
    const auto name = SingleInstance::serverName(kTitle);
    // Declared outside the block so that it is still listening after the server has ended.
    std::optional<PlantedListener> successor;
    {
        SingleInstance server;
        ASSERT_TRUE(server.listen(kTitle));
        ASSERT_TRUE(QFile::remove(name)); // no event turn: the listener does not come back before...
        successor.emplace(name);          // ...another window takes the path
    }
    // The server's destructor has run by now, and the file at the path is the successor's.
    EXPECT_TRUE(QFile::exists(name));
    auto socket = SingleInstance::connectTo(kTitle);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(SingleInstance::sendShow(socket));
    EXPECT_TRUE(QTest::qWaitFor([&successor] { return successor->received().contains("show"); }, 10000));
}

// A listening window and what later starts (or anyone of the user) send it.
class SingleInstanceListener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(kTitle));
        path = QFile::encodeName(SingleInstance::serverName(kTitle)).toStdString();
    }

    // Opens a connection and sends nothing. The caller has to keep the returned socket, as the
    // connection lasts no longer than it does.
    LocalSocket connectIdle() {
        std::error_code error;
        auto socket = LocalSocket::connectTo(path, 2s, error);
        EXPECT_TRUE(socket) << error.message();
        return socket;
    }
    bool sendShow() {
        auto socket = SingleInstance::connectTo(kTitle);
        return socket && SingleInstance::sendShow(socket);
    }

    // The order of these members matters: the private folder must exist before the server listens
    // in it and must outlive it, and the spy needs a server to watch.
    PrivateRuntimeDir runtime;
    SingleInstance server;
    QSignalSpy shows{&server, &SingleInstance::showRequested};
    std::string path;
};

TEST_F(SingleInstanceListener, DropsAConnectionThatSaysNothingAfterItsTime) {
    QvLogCapture log;
    auto idle = connectIdle();
    // Gives the listener time to accept. A connection still open after this shows that the later
    // drop comes from the time limit and not from a refusal at the start.
    QTest::qWait(500);
    EXPECT_FALSE(isClosedByPeer(idle)); // accepted and waited for
    // qWaitFor() reads the bare count as milliseconds, so kMessageTimeout has to be a duration in
    // milliseconds. The five seconds are slack for a slow machine.
    const auto limit = single_instance::kMessageTimeout + 5s;
    EXPECT_TRUE(QTest::qWaitFor([&idle] { return isClosedByPeer(idle); }, int(limit.count())));
    EXPECT_TRUE(log.contains(u"sent no message in time"_qs));
    EXPECT_TRUE(sendShow());
    EXPECT_TRUE(QTest::qWaitFor([this] { return shows.count() == 1; }, 10000));
}

TEST_F(SingleInstanceListener, MoreConnectionsThanTheBoundDropTheOldestOnly) {
    std::vector<LocalSocket> idle;
    // The loop includes the bound itself, so it opens one connection more than is allowed, and the
    // one at the front is the oldest.
    for (int i = 0; i <= single_instance::kMaxConnections; ++i)
        idle.push_back(connectIdle());
    ASSERT_TRUE(QTest::qWaitFor([&idle] { return isClosedByPeer(idle.front()); }, 10000));
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(isClosedByPeer(idle[i])) << "connection " << i;

    // A later start still gets through; it pushes out the next oldest.
    EXPECT_TRUE(sendShow());
    EXPECT_TRUE(QTest::qWaitFor([this] { return shows.count() == 1; }, 10000));
    // The listener was at its bound again after the first drop, so the connection that carried the
    // message cost idle[1] its place.
    EXPECT_TRUE(isClosedByPeer(idle[1]));
}

TEST_F(SingleInstanceListener, AMessageOverTheBoundIsDropped) {
    struct Case {
        const char* name;
        qint64 size;
        bool isHandled;
    };
    const Case cases[]{
        {"at the bound", single_instance::kMaxMessageBytes, true},
        {"one byte over", single_instance::kMaxMessageBytes + 1, false},
        {"far over, sent as one", 4 * single_instance::kMaxMessageBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvLogCapture log;
        // The spy belongs to the fixture and would carry the count of one case into the next.
        shows.clear();
        // A request to come up, padded to the size: only its length is wrong.
        std::string message = R"({"action":"show","padding":")";
        // The 2 stands for the closing quote and brace. The opening part has 28 characters, so for
        // a size of N the padding is N - 30, and 28 + (N - 30) + 2 gives N.
        message.append(std::size_t(c.size) - message.size() - 2, 'x').append("\"}");
        ASSERT_EQ(qint64(message.size()), c.size);
        // The decoder itself accepts the text at any of these sizes, so a drop below can only come
        // from the length.
        ASSERT_TRUE(SingleInstance::decodeMessage(QByteArray::fromStdString(message)));

        // From a thread of its own: the listener reads on this one while the writer waits for room.
        auto socket = connectIdle();
        std::thread writer([&socket, &message] {
            // The result is not looked at, because a message over the bound may be cut off while
            // it is still being written. The time limit keeps join() from waiting forever.
            socket.writeAll(message, 20s);
            socket.close();
        });
        if (c.isHandled) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return shows.count() == 1; }, 20000));
        } else {
            EXPECT_TRUE(
                QTest::qWaitFor([&log] { return log.contains(u"message too long, dropped"_qs); }, 20000));
        }
        // The thread uses the socket and the message by reference, so it must end before they go
        // out of scope at the end of this turn.
        writer.join();
        // A signal that comes late gets a chance to arrive, so that a count of 0 means something
        // for the dropped messages.
        QTest::qWait(100);
        EXPECT_EQ(shows.count(), c.isHandled ? 1 : 0);
    }
    // The count of 1 holds because the last case is a dropped one and leaves the spy at 0. A case
    // added at the end that is handled would make it 2.
    EXPECT_TRUE(sendShow());
    EXPECT_TRUE(QTest::qWaitFor([this] { return shows.count() == 1; }, 10000));
}

TEST_F(SingleInstanceListener, ComesBackWhenItsSocketFileIsRemoved) {
    QvLogCapture log;
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    // Tries fail until the listener is back, and the waiting between them gives it the event turns
    // to do so. The first success ends the loop, so exactly one signal follows.
    EXPECT_TRUE(QTest::qWaitFor([this] { return sendShow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return shows.count() == 1; }, 10000));
    EXPECT_TRUE(log.contains(u"Single instance: listening again"_qs));
    EXPECT_TRUE(server.isListening());
}

} // namespace
