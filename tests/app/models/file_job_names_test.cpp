// Hostile and unusual entries of a folder sent through the stand-in's real transfer jobs, in both
// directions, checked on disk afterwards: what a legal name holds arrives byte for byte (names
// compared as bytes, holes kept), what cannot or must not be written is left out and named in the
// job's result, and nothing is written outside the chosen folder.
#include "job_session_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// 10 GiB in length but without data: a copy that wrote out the holes would take up that much disk
// and fail the block check in sendHostileFolder().
constexpr std::int64_t kSparseSize = 10LL * 1024 * 1024 * 1024;
// 17 levels of 250 bytes and a slash make 4267 bytes, beyond the 4096 of PATH_MAX on Linux
// whatever the path in front. 16 levels would make 4016 and could still fit.
constexpr int kDeepLevels = 17; // of 250-byte names: deeper than PATH_MAX
const std::string kDeepName(250, 'd');

// What make() creates for a row. `unreadable` is an ordinary file whose permissions are taken away
// after writing.
enum class Kind { file, empty, sparse, fifo, link, unreadable, folder };
// `skipped` and `failed` entries are listed in the job's result with a reason and counted
// separately. `hidden` ones are only counted, and are expected as `copied` when hidden entries are
// included.
enum class Outcome { copied, skipped, failed, hidden };

struct Row {
    std::string name; // bytes, as the file system holds them
    Kind kind;
    Outcome outcome;
    // For a skipped file this is both the content written and the reason expected. For a folder it
    // is the name of the one file inside.
    std::string detail; // content, link target, or the reason the result gives
};

// Gives an empty string for a file that cannot be opened as well as for an empty one, so existence
// has to be checked separately.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads the names straight from the directory, because a conversion to QString would change names
// such as "bad\xff\xfe" that are not UTF-8. A folder that cannot be opened gives an empty set.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A chain of folders too deep to be named in one path, made and removed from descriptors.
void makeDeep(const std::string& folder) {
    // Each level is made and opened relative to the descriptor of the one above, so no call ever
    // gets a long path. The parent is closed once its child is open, which keeps the number of
    // open descriptors small.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::mkdirat(fd, "deep", 0755), 0);
    int next = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    for (int i = 0; i < kDeepLevels; ++i) {
        ASSERT_EQ(::mkdirat(next, kDeepName.c_str(), 0755), 0);
        const int child = ::openat(next, kDeepName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(next);
        next = child;
    }
    const int file = ::openat(next, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    // This also catches a failed openat() above, since writing to descriptor -1 returns -1 and not
    // 4.
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(next);
}

void removeTreeAt(int parent, const char* name) {
    // O_DIRECTORY makes the open fail for files and pipes, O_NOFOLLOW for links. Those are then
    // unlinked by name, so a link is removed itself and the folder it points to stays untouched.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    // closedir() also closes the descriptor the stream was made from. The copy is given away so
    // that `fd` stays usable for removing the children.
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        // The names are collected first, so that nothing is removed from a directory while it is
        // still being read.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
        for (const auto& child : names)
            removeTreeAt(fd, child.c_str());
    }
    ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes `name` in `folder` with all it holds: QDir can neither name what is deeper than PATH_MAX
// nor remove a name that is not UTF-8.
void removeTree(const std::string& folder, const char* name) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that was never made is not an error, so the clean-up can try places that the test
    // did not use.
    if (fd < 0) return;
    removeTreeAt(fd, name);
    ::close(fd);
}

std::vector<Row> hostileRows(const std::string& outside) {
    const bool root = ::geteuid() == 0; // reads what no mode allows
    std::vector<Row> rows{
        {"...", Kind::file, Outcome::hidden, "three dots"},
        {"....", Kind::file, Outcome::hidden, "four dots"},
        {std::string(255, 'a'), Kind::file, Outcome::copied, "longest name"},
        {std::string(254, 'b'), Kind::file, Outcome::copied, "long name"},
        {"c" + std::string(127, 'x') + "\xc3\xa9" + std::string(125, 'y'), Kind::file, Outcome::copied,
         "255 bytes with a two-byte character"},
        {"evil\xe2\x80\xaetxt.exe", Kind::file, Outcome::copied, "right-to-left override"},
        {"\xe2\x80\x8fmark", Kind::file, Outcome::copied, "right-to-left mark"},
        {"zero\xe2\x80\x8bwidth", Kind::file, Outcome::copied, "zero-width space"},
        {"bad\xff\xfe", Kind::file, Outcome::copied, "no UTF-8"},
        {"latin1-\xe9.txt", Kind::file, Outcome::copied, "a Latin-1 byte"},
        {"-leading-dash", Kind::file, Outcome::copied, "dash"},
        {"--help", Kind::file, Outcome::copied, "option"},
        {"con", Kind::file, Outcome::copied, "device name"},
        {"nul", Kind::file, Outcome::copied, "device name"},
        {"COM1.txt", Kind::file, Outcome::copied, "device name"},
        {"trailing.", Kind::file, Outcome::copied, "trailing dot"},
        {"trailing ", Kind::file, Outcome::copied, "trailing space"},
        {" leading", Kind::file, Outcome::copied, "leading space"},
        {"del\x7f", Kind::file, Outcome::copied, "DEL"},
        {"%2e%2e%2fx", Kind::file, Outcome::copied, "escaped dots"},
        {"empty", Kind::empty, Outcome::copied, ""},
        {"sparse", Kind::sparse, Outcome::copied, ""},
        {"sub", Kind::folder, Outcome::copied, "inner.txt"},
        {"unreadable", Kind::unreadable, root ? Outcome::copied : Outcome::failed,
         root ? "secret" : "Permission denied"},
        {"line\nfeed", Kind::file, Outcome::skipped, "Invalid name"},
        {"tab\tname", Kind::file, Outcome::skipped, "Invalid name"},
        {"\x1b[31mred", Kind::file, Outcome::skipped, "Invalid name"},
        {"bell\x07", Kind::file, Outcome::skipped, "Invalid name"},
        {"star*", Kind::file, Outcome::skipped, "Invalid name"},
        {"question?", Kind::file, Outcome::skipped, "Invalid name"},
        {"less<", Kind::file, Outcome::skipped, "Invalid name"},
        {"more>", Kind::file, Outcome::skipped, "Invalid name"},
        {"pipe|", Kind::file, Outcome::skipped, "Invalid name"},
        {"quote\"", Kind::file, Outcome::skipped, "Invalid name"},
        {"colon:name", Kind::file, Outcome::skipped, "Invalid name"},
        {"back\\slash", Kind::file, Outcome::skipped, "Invalid name"},
        {"link-passwd", Kind::link, Outcome::skipped, "/etc/passwd"},
        {"link-outside", Kind::link, Outcome::skipped, outside},
        {"link-up", Kind::link, Outcome::skipped, ".."},
        {"link-self", Kind::link, Outcome::skipped, "link-self"},
        {"loop-a", Kind::link, Outcome::skipped, "loop-b"},
        {"loop-b", Kind::link, Outcome::skipped, "loop-a"},
        {"dangling", Kind::link, Outcome::skipped, "nowhere"},
        {"fifo", Kind::fifo, Outcome::skipped, "Not a regular file"},
        {".hidden", Kind::file, Outcome::hidden, "hidden"},
        {".git", Kind::folder, Outcome::hidden, "config"},
    };
    // The files after the longest name: one failure or refusal must not end the folder.
    for (int i = 0; i < 10; ++i)
        rows.push_back(
            {"b-after-" + std::to_string(i), Kind::file, Outcome::copied, "after " + std::to_string(i)});
    return rows;
}

// Works with the raw bytes of the name. An ASSERT that fails here ends only this call, and the
// remaining rows are still made.
void make(const std::string& folder, const Row& row) {
    const auto path = folder + "/" + row.name;
    switch (row.kind) {
    case Kind::file:
    case Kind::unreadable: {
        std::ofstream(path, std::ios::binary) << (row.kind == Kind::unreadable ? "secret" : row.detail);
        // Only after writing: with mode 0 the file could no longer be opened for its content,
        // except by root.
        if (row.kind == Kind::unreadable) ::chmod(path.c_str(), 0);
        break;
    }
    case Kind::empty:
        std::ofstream(path, std::ios::binary).flush();
        break;
    case Kind::sparse: {
        std::ofstream create(path);
        // Extends the file to its full length without writing data, so it exists only as a hole.
        ASSERT_EQ(::truncate(path.c_str(), kSparseSize), 0);
        break;
    }
    case Kind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    case Kind::link:
        // The target is stored as plain text and need not exist, which is what makes the dangling
        // link and the two loops possible.
        ASSERT_EQ(::symlink(row.detail.c_str(), path.c_str()), 0);
        break;
    case Kind::folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        // The content names its folder, so the check can tell that the right file arrived in the
        // right place.
        std::ofstream(path + "/" + row.detail, std::ios::binary) << "inside " << row.name;
        break;
    }
}

class FileJobNamesTest : public JobSessionFixture {
protected:
    void TearDown() override {
        // Removes the tree from each place where either direction may have left it. This runs
        // before the base class's TearDown, as the ordinary clean-up cannot handle the deep chain
        // or the names that are not UTF-8.
        removeTree(inSandbox(QString()).toStdString(), "hostile");
        removeTree(local.path().toStdString(), "hostile");
        removeTree(local.filePath(u"got"_qs).toStdString(), "hostile");
        JobSessionFixture::TearDown();
    }

    // Sends a folder of every row from one side to the other and checks each row on disk; hidden
    // entries go too when `includeHidden`, else they are counted.
    void sendHostileFolder(bool upload, bool includeHidden) {
        // Stands outside both the source and the target; `link-outside` points here. It must hold
        // exactly `victim.txt` with its old content at the end.
        QTemporaryDir outsideDir;
        const std::string outside = outsideDir.path().toStdString();
        std::ofstream(outside + "/victim.txt") << "victim";
        const auto rows = hostileRows(outside);
        // Guards the test itself: a table that had lost its rows would otherwise pass with little
        // checked.
        ASSERT_GE(rows.size(), 40u);

        const std::string source =
            (upload ? local.filePath(u"hostile"_qs) : inSandbox(u"hostile"_qs)).toStdString();
        const std::string targetParent =
            upload ? inSandbox(QString()).toStdString() : local.filePath(u"got"_qs).toStdString();
        // Fails if the folder already exists, so leftovers of an earlier run cannot mix with the
        // rows.
        ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
        QDir().mkpath(QString::fromStdString(targetParent));
        for (const auto& row : rows)
            make(source, row);
        makeDeep(source);
        // Taken before the transfer, to show later that nothing but `hostile` was added beside the
        // target.
        const auto parentBefore = namesIn(targetParent);

        const QString from = upload ? QString::fromStdString(source) : remote(u"hostile"_qs);
        const QString to = upload ? remote(u"hostile"_qs) : QString::fromStdString(targetParent + "/hostile");
        // The direction is given twice, to the job row and to the send below, and both must agree:
        // `!upload` means the peer's side is the source.
        const auto id = controller.addTransferJob(entry(from, 0, true), !upload);
        awaitTask(
            facade->sessionSendFiles(session, std::int32_t(id), from, to, 0, includeHidden, !upload, true));
        // Waits for either final state, so that a job ending in the wrong one is reported by the
        // state check below and not as a time-out.
        ASSERT_TRUE(QTest::qWaitFor(
            [this, id] { return row(id).state == JobState::done || row(id).state == JobState::error; },
            kJobWaitMs));

        const auto& job = row(id);
        const std::string target = targetParent + "/hostile";
        const auto arrived = namesIn(target);
        // Reads the name as UTF-8, which is exact here because the skipped and failed rows have
        // ASCII names. The reason only has to be contained in the reported text.
        const auto listed = [](const QList<JobEntryResult>& list, const std::string& name,
                               const std::string& reason) {
            return std::any_of(list.begin(), list.end(), [&](const JobEntryResult& e) {
                return e.path == QString::fromStdString(name) &&
                       e.reason.contains(QString::fromStdString(reason));
            });
        };
        std::int64_t copied = 0, skipped = 0, failed = 0, hidden = 0;
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::PrintToString(r.name));
            const auto path = target + "/" + r.name;
            // With hidden entries included, a hidden row is checked just like a copied one,
            // content and all.
            switch (r.outcome == Outcome::hidden && includeHidden ? Outcome::copied : r.outcome) {
            case Outcome::copied: {
                ++copied;
                ASSERT_EQ(arrived.count(r.name), 1u);
                struct stat status {};
                // lstat() and not stat(): a link that had arrived in place of a file would
                // otherwise be followed and pass as its target.
                ASSERT_EQ(::lstat(path.c_str(), &status), 0);
                if (r.kind == Kind::sparse) {
                    EXPECT_EQ(status.st_size, kSparseSize);
                    // st_blocks counts units of 512 bytes. The limit of 1 MiB is 2048 of them,
                    // while 10 GiB written out would need about 21 million.
                    EXPECT_LT(std::int64_t(status.st_blocks) * 512, 1024 * 1024); // the holes stayed holes
                } else if (r.kind == Kind::folder) {
                    EXPECT_EQ(readBytes(path + "/" + r.detail), "inside " + r.name);
                } else {
                    EXPECT_TRUE(S_ISREG(status.st_mode));
                    EXPECT_EQ(readBytes(path), r.kind == Kind::empty ? "" : r.detail);
                }
                break;
            }
            case Outcome::skipped:
                ++skipped;
                EXPECT_EQ(arrived.count(r.name), 0u);
                // A link's detail is its target and not a reason, so links are matched against the
                // common text "Symbolic link".
                EXPECT_TRUE(
                    listed(job.result.skipped, r.name, r.kind == Kind::link ? "Symbolic link" : r.detail));
                break;
            // Reached only by `unreadable`, and only when the tests do not run as root, who can
            // read the file in spite of its mode.
            case Outcome::failed:
                ++failed;
                EXPECT_EQ(arrived.count(r.name), 0u);
                EXPECT_TRUE(listed(job.result.failed, r.name, r.detail));
                break;
            case Outcome::hidden:
                ++hidden;
                EXPECT_EQ(arrived.count(r.name), 0u);
                break;
            }
        }
        // The tree too deep to name in one path is counted as a failure, not lost.
        ++failed;
        EXPECT_TRUE(
            std::any_of(job.result.failed.begin(), job.result.failed.end(), [](const JobEntryResult& e) {
                return e.path.startsWith(u"deep"_qs) && e.reason == u"Path too long"_qs;
            }));
        // `deep` has no row and so is not in `copied`: the folder itself must be absent from the
        // target as well.
        EXPECT_EQ(arrived.size(), std::size_t(copied)); // nothing else arrived, no temporary copies left
        EXPECT_EQ(job.result.skippedCount, skipped);
        EXPECT_EQ(job.result.failedCount, failed);
        EXPECT_EQ(job.result.hiddenCount, hidden);
        // One failed entry is enough to end the job as an error, although the other files were
        // copied.
        EXPECT_EQ(job.state, JobState::error);
        // An ordinary user gets "Failed to copy 2 entries", for `unreadable` and the deep tree.
        // Root can read the first and gets "Failed to copy 1 entry".
        EXPECT_EQ(job.err, QString::fromStdString("Failed to copy " + std::to_string(failed) +
                                                  (failed == 1 ? " entry" : " entries")));
        // The files it tried: each copied row is one (a folder holds one file), and the unreadable one.
        EXPECT_EQ(job.fileCount, copied + (::geteuid() == 0 ? 0 : 1));
        EXPECT_TRUE(job.getStatus({}).contains(QString::number(failed) + u" failed"_qs));

        // Nothing outside the chosen folder changed.
        auto parentAfter = namesIn(targetParent);
        // The folder sent is the one expected newcomer; without it the two sets must be equal.
        parentAfter.erase("hostile");
        EXPECT_EQ(parentAfter, parentBefore);
        EXPECT_EQ(namesIn(outside), std::set<std::string>{"victim.txt"});
        EXPECT_EQ(readBytes(outside + "/victim.txt"), "victim");
    }
};

// A fixture type of its own, since these tests make no hostile folder and need none of its
// clean-up.
class FileJobsTestSelected : public JobSessionFixture {};

TEST_F(FileJobNamesTest, AHostileFolderUploadedArrivesWhereItMayAndNamesTheRest) {
    // Hidden entries stay behind: the four rows whose names start with a dot must be missing from
    // the target and show up as a hidden count of 4.
    sendHostileFolder(true, false);
}

TEST_F(FileJobNamesTest, AHostileFolderDownloadedWithHiddenFilesArrivesWhereItMayAndNamesTheRest) {
    // Here the four dot names must arrive with their content, and the hidden count must be 0.
    sendHostileFolder(false, true);
}

} // namespace

namespace {

// A selected entry is the whole job: what it may not send fails the job with its reason, and a
// link of the peer may not lead to its own folder, above it or out of the shared folder.
TEST_F(FileJobsTestSelected, ASelectedEntryIsSentOrRefusedWithItsOwnReason) {
    QTemporaryDir outside;
    writeFile(outside.filePath(u"secret.txt"_qs), "secret");
    writeFile(inSandbox(u"docs/inner.txt"_qs), "inner");
    const std::string home = inSandbox(QString()).toStdString();
    // The link names are joined to `home` directly, so it has to end in a slash. Of the four links
    // only `docs-link` stays inside the shared folder without leading to the folder that holds it.
    ASSERT_EQ(::symlink("..", (home + "up-link").c_str()), 0);
    ASSERT_EQ(::symlink(".", (home + "self-link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (home + "out-link").c_str()), 0);
    ASSERT_EQ(::symlink("docs", (home + "docs-link").c_str()), 0);
    ASSERT_EQ(::mkfifo((home + "pipe").c_str(), 0644), 0);
    writeFile(inSandbox(QString(255, u'n')), "long name");

    struct Case {
        QString name;        // in the peer's home folder
        QString error;       // empty: it arrives
        QString arrivedFile; // below the local target, when it arrives
    };
    // The name alone fills PATH_MAX, which leaves no room for the home folder in front of it.
    const QString tooLong = QString(PATH_MAX, u'p');
    const std::vector<Case> cases{
        {u"up-link"_qs, u"Path outside the shared folder"_qs, {}},
        {u"self-link"_qs, u"Path outside the shared folder"_qs, {}},
        {u"out-link"_qs, u"Path outside the shared folder"_qs, {}},
        {u"pipe"_qs, u"Not a regular file"_qs, {}},
        {tooLong, u"Path too long"_qs, {}},
        {u"docs-link"_qs, {}, u"inner.txt"_qs},
        {QString(255, u'n'), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        // A hash gives each case a short target of its own. The names themselves would not do:
        // "got-" and 255 characters make 259, over the limit of one name.
        const QString target = local.filePath(u"got-"_qs + QString::number(qHash(c.name)));
        const auto id = controller.addTransferJob(entry(remote(c.name), 0), true);
        // Sent as a single entry and not as a folder, unlike the hostile tree; `docs-link` gets
        // the same flags although a folder arrives for it.
        awaitTask(facade->sessionSendFiles(session, std::int32_t(id), remote(c.name), target, 0, false, true,
                                           false));
        ASSERT_TRUE(QTest::qWaitFor(
            [this, id] { return row(id).state == JobState::done || row(id).state == JobState::error; },
            kJobWaitMs));
        if (c.error.isEmpty()) {
            EXPECT_EQ(row(id).state, JobState::done) << row(id).err.toStdString();
            // For `docs-link` the target is a folder, so the file below it is looked for; the long
            // name arrives as the target itself.
            EXPECT_TRUE(QFileInfo::exists(c.arrivedFile.isEmpty() ? target : target + u'/' + c.arrivedFile));
        } else {
            EXPECT_TRUE(row(id).err.startsWith(c.error)) << row(id).err.toStdString();
            // A refusal must come before anything is created: not even an empty file or folder may
            // be left at the target.
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
    // Nothing was added to or removed from the folder that `out-link` points to.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{u"secret.txt"_qs});

    // The longest name goes up too, and its temporary copy fit the limit on the way.
    const QString longName = QString(255, u'u');
    writeFile(local.filePath(longName), "up");
    const auto id = controller.addTransferJob(entry(local.filePath(longName), 2), false);
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), local.filePath(longName), remote(longName),
                                       0, false, false, false));
    // Waits for `done` alone, so a job that ends in an error fails here instead of at the
    // comparison of the content.
    ASSERT_TRUE(waitForState(id, JobState::done));
    EXPECT_EQ(readFile(inSandbox(longName)), "up");
    // One file out of one, and 2 B for the two bytes of "up".
    EXPECT_EQ(row(id).getStatus({}), u"Finished, 1/1 files, 2 B"_qs);
}

} // namespace
