// The directory reader against the stand-in's file service, through the real binding: the peer's
// answers come back on the session's event stream and are routed to the reader as the file model
// does.
#include "await_task.h"

#include "models/file_fetcher.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_core.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>

namespace {

// The peer's name for its home folder. On disk it is `sandbox` + "/Users/demo", so a test writes
// files under the second path and reads them back under this one.
const QString kHome = u"C:\\Users\\demo"_qs;

// Starts a task now and keeps its outcome, so several reads can wait at once.
template <typename T> struct Pending {
    std::optional<T> value;
    QString error;
    bool done = false;
};
// The lambda captures nothing: the task and the shared state are passed as arguments, so they live
// in the coroutine's own frame. The lambda object is gone once start() returns, and a capture
// would dangle at the first resume after that. The shared_ptr keeps the outcome alive for both the
// coroutine and the test.
template <typename T> std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
    auto pending = std::make_shared<Pending<T>>();
    auto run = [](QCoro::Task<T> t, std::shared_ptr<Pending<T>> out) -> QCoro::Task<> {
        // A failed read leaves `value` empty and its text in `error`. `done` is set after either
        // outcome, so waiting on it also ends for a read that throws.
        try {
            out->value = co_await std::move(t);
        } catch (const std::exception& e) {
            out->error = QString::fromUtf8(e.what());
        }
        out->done = true;
    };
    run(std::move(task), pending);
    return pending;
}
// Runs the event loop until the task ends or the limit passes, which lets timers and stream events
// resume the coroutine. Two calls joined by && each get the full limit, and the second returns at
// once if its task ended during the first wait.
template <typename T> bool finished(const std::shared_ptr<Pending<T>>& p) {
    return QTest::qWaitFor([&p] { return p->done; }, kTestWaitMs);
}

// The JSON text of an answer with no entries. Id 0 stands for a plain folder listing, which is
// matched by path; a removal read is answered under its own id, as with 61 in the last test.
QString listingText(const QString& path, std::int64_t id = 0) {
    return QString::fromStdString(nlohmann::ordered_json{
        {"id", id}, {"path", path.toStdString()}, {"entries", nlohmann::ordered_json::array()}}
                                      .dump());
}

class FileFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin.clearRecordedCalls();
        // The call reports failure by its returned text, so an empty string is the success case.
        ASSERT_EQ(facade->sessionAddSync(session, peerId, true, false, false, false, false, "", false, "",
                                         false, std::nullopt),
                  QString());
        stream = facade->sessionStart(session, peerId);
        // Connected before listen(), so that no event of the stream, "peer_info" among them, can
        // arrive while nothing takes it.
        QObject::connect(stream.get(), &EventToUIStream::item, &window,
                         [this](const EventToUI& item) { onItem(item); });
        stream->listen();
        sandbox =
            QString::fromLocal8Bit(qgetenv("QUORVANE_STANDIN_HOME")) + u"/peers/"_qs + peerId + u"/files"_qs;
        // The tests start only once the peer has reported itself; onItem() sets the flag while
        // this wait runs the event loop.
        ASSERT_TRUE(QTest::qWaitFor([this] { return peerInfo; }, kTestWaitMs));
        QDir().mkpath(sandbox + u"/Users/demo"_qs); // the peer's home, as the stand-in makes it
    }
    // Waits for the close to finish while the facade and the stream still exist; the members are
    // destroyed only after this returns.
    void TearDown() override { awaitTask(facade->sessionClose(session)); }

    // The file model's part of the session dispatcher.
    void onItem(const EventToUI& item) {
        const auto* event = std::get_if<EventToUI::Event>(&item.value);
        if (!event) return;
        const auto evt = QJsonDocument::fromJson(event->text.toUtf8()).object();
        const auto name = evt.value("name").toString();
        // Noted before `route` is looked at, so switching the routing off affects only the answers
        // meant for the fetcher.
        if (name == u"peer_info") peerInfo = true;
        if (!route) return;
        // Gives nothing for a key that is absent or not a string, which keeps a missing value
        // apart from an empty one.
        const auto text = [&evt](const char* key) -> std::optional<QString> {
            const auto value = evt.value(QLatin1String(key));
            return value.isString() ? std::optional(value.toString()) : std::nullopt;
        };
        if (name == u"file_dir") fetcher->tryCompleteTask(text("value"), text("is_local"));
        if (name == u"empty_dirs") fetcher->tryCompleteEmptyDirsTask(text("value"), text("is_local"));
        if (name == u"job_error") {
            // The id travels as text. A missing id becomes "x", which toLongLong() turns into 0,
            // so the error goes to the plain reads; "42" would go to the recursive read 42.
            const auto id = text("id").value_or(u"x"_qs).toLongLong();
            if (id == 0)
                fetcher->tryCompleteRemoteTaskWithError(text("err").value_or(u"Unknown error"_qs));
            else
                fetcher->tryCompleteRecursiveTaskWithError(id, text("err").value_or(u"Unknown error"_qs));
        }
    }

    // Creates the missing parent folders first. A failed ASSERT here leaves only this helper, so
    // the test itself goes on with the failure recorded.
    void writeFile(const QString& path, const QByteArray& data = "x") {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Counts the calls recorded since the last clear, so a test that has already read something
    // must clear before it counts.
    int remoteReadsSent() { return int(standin.callsOf("session_read_remote_dir").size()); }

    // The order of these members matters: the facade is built from `core` and `window`, and the
    // fetcher from the facade. Destruction runs backwards, so the stream and the fetcher go before
    // the facade, and the facade before the window and the core.
    StandinCore core;
    StandinControl standin;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade = std::make_unique<QuorvaneImpl>(core.lookup(), &window);
    const QUuid session = QUuid::createUuid();
    const QString peerId = u"100000001"_qs;
    FileReadTimeouts timeouts;
    std::unique_ptr<FileFetcher> fetcher = std::make_unique<FileFetcher>(
        *facade, [this] { return session; }, timeouts);
    std::unique_ptr<EventToUIStream> stream;
    QString sandbox;
    bool peerInfo = false;
    bool route = true;

    // Builds a new fetcher with 300 ms limits. Reads waiting in the old one are not carried over,
    // so call it before starting the reads that should time out.
    void shortTimeouts() {
        timeouts = {std::chrono::milliseconds(300), std::chrono::milliseconds(300),
                    std::chrono::milliseconds(300)};
        fetcher = std::make_unique<FileFetcher>(
            *facade, [this] { return session; }, timeouts);
    }
};

TEST_F(FileFetcherTest, LocalListingReadsThisComputerAtOnce) {
    QTemporaryDir dir;
    writeFile(dir.filePath(u"b.txt"_qs), "12345");
    writeFile(dir.filePath(u".hidden"_qs));
    QDir(dir.path()).mkdir(u"sub"_qs);

    auto listing = awaitTask(fetcher->fetchDirectory(dir.path(), true, false));
    EXPECT_EQ(listing.path, dir.path());
    // format() puts the folder first, which is why `sub` comes before `b.txt` below although the
    // names alone would sort the other way.
    listing.format(false, SortBy::name);
    ASSERT_EQ(listing.entries.size(), 2);
    EXPECT_TRUE(listing.entries[0]->isFolder());
    EXPECT_EQ(listing.entries[1]->name, u"b.txt"_qs);
    EXPECT_EQ(listing.entries[1]->size, 5);
    EXPECT_EQ(listing.entries[1]->path, dir.filePath(u"b.txt"_qs));
    // The third argument shows hidden entries: `.hidden` joins `sub` and `b.txt`, making 3.
    EXPECT_EQ(awaitTask(fetcher->fetchDirectory(dir.path(), true, true)).entries.size(), 3);
    EXPECT_EQ(remoteReadsSent(), 0);

    // A missing folder and a relative path both fail with an exception and not with an empty
    // listing, which could be taken for an empty folder.
    EXPECT_THROW(awaitTask(fetcher->fetchDirectory(dir.filePath(u"missing"_qs), true, false)),
                 CoreFailureError);
    EXPECT_THROW(awaitTask(fetcher->fetchDirectory(u"relative/path"_qs, true, false)), CoreFailureError);

    // Only `sub` has nothing in it; the folder asked about holds files and so is not in the
    // result.
    const auto empty = awaitTask(fetcher->readEmptyDirs(dir.path(), true, true));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].path, dir.filePath(u"sub"_qs));
}

TEST_F(FileFetcherTest, RemoteHomeReadAndSharedReadsOfOnePath) {
    writeFile(sandbox + u"/Users/demo/report.pdf"_qs, "abc");
    QDir().mkpath(sandbox + u"/Users/demo/photos"_qs);

    // "" asks for the home folder; the answer names its real path.
    const auto home = awaitTask(fetcher->fetchDirectory(QString(), false, false));
    EXPECT_EQ(home.path, kHome);
    EXPECT_EQ(home.entries.size(), 2);
    // A waiting read is filed under the path that was asked for, here "", and not under the path
    // in the answer. The entry must still go away when the answer names C:\Users\demo.
    EXPECT_FALSE(fetcher->hasPendingRemoteRead(QString()));

    // The home read above was recorded too; without this reset the count for the two shared reads
    // would be 2 and not 1.
    core.clearRecordedCalls();
    auto first = start(fetcher->fetchDirectory(kHome, false, false));
    auto second = start(fetcher->fetchDirectory(kHome, false, false));
    ASSERT_TRUE(finished(first) && finished(second));
    ASSERT_TRUE(first->value && second->value) << first->error.toStdString();
    EXPECT_EQ(remoteReadsSent(), 1);
    EXPECT_EQ(first->value->entries, second->value->entries); // one answer, the same entry objects

    // Another show-hidden flag waits for the first read, then sends its own.
    core.clearRecordedCalls();
    writeFile(sandbox + u"/Users/demo/.config"_qs);
    auto plain = start(fetcher->fetchDirectory(kHome, false, false));
    auto hidden = start(fetcher->fetchDirectory(kHome, false, true));
    ASSERT_TRUE(finished(plain) && finished(hidden));
    // The plain read sees `report.pdf` and `photos`; the hidden one adds `.config`. Had the second
    // read shared the first answer, it would show 2 entries as well.
    EXPECT_EQ(plain->value->entries.size(), 2);
    EXPECT_EQ(hidden->value->entries.size(), 3);
    EXPECT_EQ(remoteReadsSent(), 2);
}

TEST_F(FileFetcherTest, PeerPathsStayInsideTheSandbox) {
    QTemporaryDir outside;
    writeFile(outside.filePath(u"secret.txt"_qs));
    // A link inside the peer's home that leads out of the sandbox: its path looks harmless, so
    // only resolving it shows where it goes.
    std::filesystem::create_directory_symlink(outside.path().toStdString(),
                                              (sandbox + u"/Users/demo/link"_qs).toStdString());
    // In turn: climbing above the drive root, twice with different spellings, another drive, a
    // path with no drive, the link made above, and a name with a character the peer's paths may
    // not hold.
    for (const QString& path : {u"C:\\..\\..\\etc"_qs, u"C:\\Users\\..\\.."_qs, u"D:\\"_qs, u"/etc"_qs,
                                u"C:\\Users\\demo\\link"_qs, u"C:\\Users\\a|b"_qs}) {
        SCOPED_TRACE(path.toStdString());
        auto read = start(fetcher->fetchDirectory(path, false, false));
        ASSERT_TRUE(finished(read));
        EXPECT_FALSE(read->value);
        EXPECT_FALSE(read->error.isEmpty());
        // The failure must also clear the waiting entry, or a later read of the same path would
        // wait behind one that has already ended.
        EXPECT_FALSE(fetcher->hasPendingRemoteRead(path));
    }
    // The drive root itself is inside.
    const auto root = awaitTask(fetcher->fetchDirectory(u"c:/"_qs, false, false));
    EXPECT_EQ(root.path, u"c:/"_qs);
    EXPECT_EQ(root.entries.size(), 1); // Users
}

TEST_F(FileFetcherTest, UnansweredReadTimesOutAndOtherPathsAreIgnored) {
    shortTimeouts();
    route = false; // the answers are handed in by hand below
    auto home = start(fetcher->fetchDirectory(QString(), false, false));
    auto users = start(fetcher->fetchDirectory(u"C:\\Users"_qs, false, false));
    // Both requests must have been sent before answers are handed in, so that each answer below
    // meets two waiting reads.
    ASSERT_TRUE(QTest::qWaitFor([this] { return remoteReadsSent() == 2; }, kTestWaitMs));

    // With "" and another folder waiting, an answer for a third path takes neither.
    fetcher->tryCompleteTask(listingText(u"C:\\Other"_qs), u"false"_qs);
    // A local listing and an absent text change nothing either.
    fetcher->tryCompleteTask(listingText(u"C:\\Users"_qs), u"true"_qs);
    fetcher->tryCompleteTask(std::nullopt, u"false"_qs);
    QvLogCapture log;
    // Valid JSON but no listing, as path and entries are missing. It is logged and takes no read;
    // the capture starts just before it, so the message can only come from this call.
    fetcher->tryCompleteTask(u"{\"id\": 0}"_qs, u"false"_qs);
    EXPECT_TRUE(log.contains(u"tryCompleteJob err: "_qs));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead(QString()));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead(u"C:\\Users"_qs));

    // The path picks the read: this answer ends `users` alone and leaves the "" read to run into
    // its 300 ms limit.
    fetcher->tryCompleteTask(listingText(u"C:\\Users"_qs), u"false"_qs);
    ASSERT_TRUE(finished(users));
    EXPECT_EQ(users->value->path, u"C:\\Users"_qs);

    ASSERT_TRUE(finished(home));
    EXPECT_EQ(home->error, u"Failed to read dir, timeout"_qs);
    EXPECT_FALSE(fetcher->hasPendingRemoteRead(QString()));
    // A late answer for the timed-out read is dropped without harm.
    fetcher->tryCompleteTask(listingText(kHome), u"false"_qs);
}

TEST_F(FileFetcherTest, NewSessionCancelsWaitingReadsAndSendFailuresFailTheRead) {
    route = false;
    auto read = start(fetcher->fetchDirectory(kHome, false, false));
    auto other = start(fetcher->fetchDirectory(kHome, false, true)); // waits behind the first
    // Only one request is out although two reads wait: the one with the other hidden flag has not
    // been sent yet. The cancellation below therefore has to reach a sent read and a queued one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return remoteReadsSent() == 1; }, kTestWaitMs));
    fetcher->beginRemoteSession();
    ASSERT_TRUE(finished(read) && finished(other));
    EXPECT_EQ(read->error, u"Remote directory read cancelled because the session changed"_qs);
    EXPECT_EQ(other->error, u"Remote directory read cancelled because the session changed"_qs);
    fetcher->tryCompleteTask(listingText(kHome), u"false"_qs); // late: dropped

    // The next call to this function fails, so the read ends with the reason from the core instead
    // of waiting for its time-out.
    core.failNext("session_read_remote_dir", "peer gone");
    auto failed = start(fetcher->fetchDirectory(kHome, false, false));
    ASSERT_TRUE(finished(failed));
    EXPECT_TRUE(failed->error.contains(u"peer gone"_qs)) << failed->error.toStdString();
    EXPECT_FALSE(fetcher->hasPendingRemoteRead(kHome));
}

TEST_F(FileFetcherTest, JobErrorFailsTheOnlyWaitingRead) {
    route = false;
    auto one = start(fetcher->fetchDirectory(u"C:\\a"_qs, false, false));
    // This error carries no path, so it can be given to a read only when exactly one is waiting.
    EXPECT_TRUE(fetcher->tryCompleteRemoteTaskWithError(u"No such folder"_qs));
    ASSERT_TRUE(finished(one));
    EXPECT_EQ(one->error, u"No such folder"_qs);

    auto a = start(fetcher->fetchDirectory(u"C:\\a"_qs, false, false));
    auto b = start(fetcher->fetchDirectory(u"C:\\b"_qs, false, false));
    // With two reads waiting the error could belong to either, so it is refused with false and
    // neither read ends.
    EXPECT_FALSE(fetcher->tryCompleteRemoteTaskWithError(u"which one?"_qs));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead(u"C:\\a"_qs));
    // Ends both reads by cancelling them, so the test does not have to sit out their time-outs.
    fetcher->beginRemoteSession();
    ASSERT_TRUE(finished(a) && finished(b));
}

TEST_F(FileFetcherTest, EmptyFolderAndRemovalReadsOfThePeer) {
    QDir().mkpath(sandbox + u"/Users/demo/work/empty/deeper"_qs);
    writeFile(sandbox + u"/Users/demo/work/a.txt"_qs, "aa");
    writeFile(sandbox + u"/Users/demo/work/sub/b.txt"_qs, "bbb");

    const auto empty = awaitTask(fetcher->readEmptyDirs(kHome + u"\\work"_qs, false, false));
    // `empty` holds `deeper`, `work` holds a file and `sub` holds `b.txt`, so only the innermost
    // folder counts. Its path comes back in the peer's form, with backslashes.
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].path, kHome + u"\\work\\empty\\deeper"_qs);

    auto tree = awaitTask(fetcher->fetchDirectoryRecursiveToRemove(41, kHome + u"\\work"_qs, false));
    EXPECT_EQ(tree.id, 41);
    tree.format(true, SortBy::name);
    QStringList paths;
    for (const auto& e : tree.entries)
        paths << e->path;
    // The formatted tree names files only, with their full paths; `sub` and the empty folders do
    // not appear in it.
    EXPECT_EQ(paths, QStringList({kHome + u"\\work\\a.txt"_qs, kHome + u"\\work\\sub\\b.txt"_qs}));
    EXPECT_EQ(standin.callsOf("session_read_dir_to_remove_recursive").back()[4], true); // hidden always

    // A failed tree read comes back as "job_error" with its id.
    EXPECT_THROW(awaitTask(fetcher->fetchDirectoryRecursiveToRemove(42, u"C:\\nothing"_qs, false)),
                 std::runtime_error);

    // A request the core refuses fails the read and leaves nothing waiting.
    standin.failNext("session_read_dir_to_remove_recursive", "refused");
    EXPECT_THROW(awaitTask(fetcher->fetchDirectoryRecursiveToRemove(44, kHome, false)), CoreFailureError);
    // Id 44 can be used again at once. Had the refused request stayed registered, this read would
    // fail as a second job with the same id.
    EXPECT_EQ(awaitTask(fetcher->fetchDirectoryRecursiveToRemove(44, kHome + u"\\work"_qs, false)).id, 44);

    // Nobody answers: both reads end by their time-outs; a second read of a waiting id is refused.
    shortTimeouts();
    route = false;
    auto waiting = start(fetcher->fetchDirectoryRecursiveToRemove(43, kHome, false));
    // The second read of id 43 is refused without disturbing the first, which goes on waiting and
    // ends by its own time-out.
    auto twice = start(fetcher->fetchDirectoryRecursiveToRemove(43, kHome, false));
    auto dirs = start(fetcher->readEmptyDirs(kHome, false, false));
    ASSERT_TRUE(finished(twice) && finished(waiting) && finished(dirs));
    EXPECT_EQ(twice->error, u"Failed to registerRemoveTask, already have same ReadRecursive job"_qs);
    EXPECT_EQ(waiting->error, u"Failed to read dir, timeout"_qs);
    EXPECT_EQ(dirs->error, u"Failed to read empty dirs, timeout"_qs);
}

} // namespace

// The tree that answers a removal decides what is deleted: an answer under the removal's id from
// the other side, or for another folder, is dropped, and the read still takes the true one.
TEST_F(FileFetcherTest, ATreeFromAnotherSideOrFolderCannotAnswerARemoval) {
    route = false;
    const QString asked = kHome + u"\\old"_qs;
    auto read = start(fetcher->fetchDirectoryRecursiveToRemove(61, asked, false));
    QvLogCapture log;
    // All four carry the right id 61 and are wrong elsewhere: a folder above the one asked for
    // from the right side, the right folder from the wrong side, or both wrong. The id alone must
    // not be enough.
    for (const auto& [path, isLocal] : {std::pair{u"C:\\"_qs, u"false"_qs}, std::pair{kHome, u"false"_qs},
                                        std::pair{asked, u"true"_qs}, std::pair{u"/"_qs, u"true"_qs}}) {
        fetcher->tryCompleteTask(listingText(path, 61), isLocal);
        EXPECT_FALSE(read->done) << path.toStdString() << " " << isLocal.toStdString();
    }
    EXPECT_TRUE(log.contains(u"Ignore a tree that does not answer the removal of "_qs));

    fetcher->tryCompleteTask(listingText(asked, 61), u"false"_qs);
    ASSERT_TRUE(finished(read));
    // The path also proves that none of the four earlier trees was taken, even if the read had
    // been resumed only later.
    EXPECT_EQ(read->value->path, asked);

    // A tree without a path is the folder asked for; a local removal takes only a local answer.
    auto unnamed = start(fetcher->fetchDirectoryRecursiveToRemove(62, asked, false));
    fetcher->tryCompleteTask(listingText(QString(), 62), u"false"_qs);
    ASSERT_TRUE(finished(unnamed));
    // The same rule the other way round: the right id and folder marked as the peer's answer are
    // dropped, and the same text marked as local ends the read.
    auto local = start(fetcher->fetchDirectoryRecursiveToRemove(63, u"/tmp/chosen"_qs, true));
    fetcher->tryCompleteTask(listingText(u"/tmp/chosen"_qs, 63), u"false"_qs);
    EXPECT_FALSE(local->done);
    fetcher->tryCompleteTask(listingText(u"/tmp/chosen"_qs, 63), u"true"_qs);
    ASSERT_TRUE(finished(local));
    EXPECT_EQ(local->value->path, u"/tmp/chosen"_qs);
}
