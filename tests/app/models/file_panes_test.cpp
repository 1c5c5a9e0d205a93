// The two panes of a file-transfer session against the stand-in's simulated peer: browsing, the
// transfer of a tree both ways, the overwrite question per send, and names from the peer that try
// to leave the folder the user chose.
#include "qv_log.h"
#include "await_task.h"
#include "models/ffi_model.h"
#include "models/file_controller.h"
#include "models/file_dialogs.h"
#include "models/file_fetcher.h"
#include "models/file_model.h"
#include "models/job_controller.h"
#include "models/path_util.h"
#include "standin_session_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <limits>

namespace {

constexpr int kWaitMs = 20000;

// Answers the session's questions from scripts and records what was asked.
class ScriptedDialogs : public FileDialogs {
public:
    // An empty `value` plays Skip, true plays OK and false plays Cancel, so {nullopt, true} is
    // "Skip for all" while {false, false} ends the send. `remember` goes to the caller's callback
    // and is separate from the choice itself.
    struct Answer {
        std::optional<bool> value;
        bool remember = false;
    };
    // Answers are used up front to back. Once the queue is empty a question gets an empty value
    // and the callback is not called, so an unscripted question acts like Skip; a test has to
    // check `asked` to notice it.
    std::deque<Answer> overwrite;
    std::map<QString, Answer> overwriteByName; // by the target's file name; before `overwrite`
    std::deque<Answer> remove;
    // An empty entry closes the name dialog without a name, as does running out of entries.
    std::deque<std::optional<QString>> names;
    QStringList asked;
    QStringList errors;
    // Runs after the title is recorded and before the answer is taken, so a test can make
    // something happen while the removal is waiting for its question.
    std::function<void()> onRemoveAsked;

    QCoro::Task<std::optional<bool>> confirmRemove(QString title, QString, OnRemember onRemember) override {
        asked << title;
        if (onRemoveAsked) onRemoveAsked();
        co_return take(remove, onRemember);
    }
    QCoro::Task<std::optional<bool>> confirmOverwrite(QString, QString path, bool, OnRemember onRemember) override {
        asked << path;
        // Targets on the peer use backslashes, so "C:\Users\demo\one.txt" is looked up as
        // "one.txt". A path without a backslash is looked up whole.
        const auto named = overwriteByName.find(path.section(u'\\', -1));
        if (named != overwriteByName.end()) {
            // The entry stays in the map, so a file asked about twice gets the same answer twice,
            // unlike the queued answers.
            if (onRemember) onRemember(named->second.remember);
            co_return named->second.value;
        }
        co_return take(overwrite, onRemember);
    }
    QCoro::Task<std::optional<QString>> askName(QString, QString, QString, NameCheck check) override {
        // Plays a dialog that stays open on a bad name: the check's error is recorded and the next
        // scripted name is tried, until one passes or the script ends.
        while (!names.empty()) {
            auto name = names.front();
            names.pop_front();
            if (!name) co_return std::nullopt;
            if (const auto error = check(*name)) {
                errors << *error;
                continue;
            }
            co_return name;
        }
        co_return std::nullopt;
    }
    QString showLoading(const QString&) override { return u"loading"_qs; }
    void dismissByTag(const QString&) override {}
    void dismissAll() override {}
    // Shares one list with the errors of `askName` and `showMsgBox`, so a test that counts errors
    // sees those of all three in the order they came.
    void showError(const QString&, const QString& text) override { errors << text; }
    void showMsgBox(const QUuid&, const QString&, const QString&, const QString& text) override { errors << text; }
    OverlayDialogManager* dialogManager() const override { return nullptr; }

private:
    static std::optional<bool> take(std::deque<Answer>& answers, const OnRemember& onRemember) {
        if (answers.empty()) return std::nullopt;
        // Copied before the pop, because `pop_front` destroys the element that `front` refers to.
        const auto answer = answers.front();
        answers.pop_front();
        if (onRemember) onRemember(answer.remember);
        return answer.value;
    }
};

// A file that cannot be opened reads as empty, which lets a polling check start before the target
// exists. It also means that an empty result does not prove the file is there.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    // Opening for writing creates the file but not its folders, so the missing parents are made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A fatal assertion leaves only the function it stands in, which must return void. The test is
    // marked failed, but the caller carries on after this helper.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// Every file and folder under `root` (relative path -> content hash, folders as "/").
std::map<QString, QByteArray> treeOf(const QString& root) {
    std::map<QString, QByteArray> out;
    // Hidden and System bring in dot files and links whose target is gone. Links to folders are
    // listed but not entered, since FollowSymlinks is not set, so a link cannot pull an outside
    // tree into the map.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const auto path = it.next();
        const QFileInfo info(path);
        const auto relative = QDir(root).relativeFilePath(path);
        // Tested before `isDir`, which follows links and would record a link to a folder as a
        // plain folder. Storing the target makes a link that was replaced or redirected show up as
        // a difference between two snapshots.
        if (info.isSymLink()) {
            out[relative] = "link:" + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            // Folders get an entry of their own, so two trees that differ just by an empty folder
            // compare as different.
            out[relative] = "/";
        } else {
            out[relative] = QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
        }
    }
    return out;
}

// Each test gets a running file-transfer session with both panes listed, scripted dialogs and a
// temporary folder for this machine's side. Files on the peer's side are prepared and checked
// directly on disk through `inSandbox`, without going through the session.
class FilePanesTest : public StandinSessionTest {
protected:
    FilePanesTest() : StandinSessionTest(u"file transfer"_qs) {}

    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        // The peer's panes start at the homes, whatever an earlier test left them at.
        for (const auto* key : {u"local_dir", u"remote_dir"})
            awaitTask(context->core().mainSetPeerOption(peerId, QString::fromUtf16(key), QString()));
        ffi = std::make_unique<FFI>(context);
        // Set before the session starts, so that a question raised at any time during it reaches
        // the script.
        ffi->fileModel().setDialogs(&dialogs);
        SessionStartOptions options;
        options.isFileTransfer = true;
        ffi->start(peerId, options);
        // The peer's drive C: lives in this folder: C:\Users\demo\one.txt is "Users/demo/one.txt"
        // under it. `inSandbox` therefore takes paths relative to the drive root, with forward
        // slashes.
        sandbox = QString::fromLocal8Bit(qgetenv("QUORVANE_STANDIN_HOME")) + u"/peers/"_qs + peerId + u"/files"_qs;
        // Both panes open their first folder: this machine's home, the peer's home.
        ASSERT_TRUE(eventually([this] { return remote().directory().path == u"C:\\Users\\demo"_qs; }));
        // Tests use the panes as soon as SetUp returns, so both first reads must have ended; one
        // still running could replace a folder that a test has just opened.
        ASSERT_TRUE(eventually([this] { return !local().directory().path.isEmpty(); }));
    }

    // Looked up on each call instead of being kept, because a test may replace `ffi`, and a stored
    // reference would then point into the destroyed session.
    FileController& local() { return ffi->fileModel().localController(); }
    FileController& remote() { return ffi->fileModel().remoteController(); }
    JobController& jobs() { return ffi->fileModel().jobController(); }
    QString inSandbox(const QString& relative) const { return sandbox + u'/' + relative; }

    // A refresh after a finished job may overtake an open (the newest read wins): open again then.
    bool open(FileController& pane, const QString& path) {
        // The path is compared as well as the result, since an open can succeed and another read
        // can still have changed the pane's folder by then.
        return eventually([&pane, &path] { return awaitTask(pane.openDirectory(path)) && pane.directory().path == path; });
    }
    // A read still running from before a change may answer a refresh: read again until it shows.
    bool listed(FileController& pane, const QString& name) {
        return eventually([&] {
            awaitTask(pane.refresh());
            return entryNamed(pane, name) != nullptr;
        });
    }
    // Finds the entry in the listing the pane holds now, by exact, case-sensitive name, and gives
    // null if it is missing. A file just written to disk is found once the pane has been read
    // again.
    EntryPtr entryNamed(FileController& pane, const QString& name) {
        for (const auto& entry : pane.directory().entries)
            if (entry->name == name) return entry;
        return nullptr;
    }
    // Every job row has ended (finished, failed, cancelled).
    bool jobsEnded() {
        return eventually([this] {
            const auto& table = jobs().jobTable();
            // An empty table passes too, so this says something about a send only after that send
            // has been awaited and has added its rows.
            return std::all_of(table.begin(), table.end(), [](const JobProgress& job) {
                return job.state == JobState::done || job.state == JobState::error;
            });
        });
    }
    void send(FileController& from, const QStringList& names) {
        // Drops what an earlier send left selected, which would otherwise be sent again along with
        // these names.
        from.selectedItems().clear();
        for (const auto& name : names) {
            const auto entry = entryNamed(from, name);
            ASSERT_TRUE(entry) << name.toStdString();
            from.selectedItems().add(entry);
        }
        // The target is the folder the other pane shows at this moment, so that pane has to be
        // opened first. The tests then wait for the transfers with `jobsEnded`.
        awaitTask(from.sendFiles(from.selectedItems(), from.otherSideDirectoryData()));
    }

    const QString peerId = u"100000001"_qs;
    ScriptedDialogs dialogs;
    QTemporaryDir work;
    QString sandbox;
};

TEST_F(FilePanesTest, ATreeWithEmptyFoldersGoesToThePeerAndComesBackByteForByte) {
    const QString tree = work.filePath(u"tree"_qs);
    writeFile(tree + u"/a.txt"_qs, "alpha");
    writeFile(tree + u"/sub/b.bin"_qs, QByteArray(200 * 1024, 'b'));
    // An empty file, next to the empty folders below, covers the entries that carry no bytes. With
    // the 204,800 bytes of b.bin the tree has seven entries: three files and four folders.
    writeFile(tree + u"/sub/deeper/c.txt"_qs, "");
    ASSERT_TRUE(QDir().mkpath(tree + u"/empty"_qs));
    ASSERT_TRUE(QDir().mkpath(tree + u"/sub/empty too"_qs));
    ASSERT_TRUE(open(local(), work.path()));

    send(local(), {u"tree"_qs});
    ASSERT_TRUE(jobsEnded());
    EXPECT_TRUE(eventually([this, &tree] { return treeOf(inSandbox(u"Users/demo/tree"_qs)) == treeOf(tree); }));

    // A second folder keeps the returned copy apart from the source, so the comparison cannot
    // match the source with itself and no target exists yet to ask about.
    const QString back = work.filePath(u"back"_qs);
    ASSERT_TRUE(QDir().mkpath(back));
    ASSERT_TRUE(open(local(), back));
    ASSERT_TRUE(listed(remote(), u"tree"_qs)); // the refresh after the job may overtake a single one
    send(remote(), {u"tree"_qs});
    ASSERT_TRUE(jobsEnded());
    EXPECT_TRUE(eventually([&] { return treeOf(back + u"/tree"_qs) == treeOf(tree); }));
    for (const auto& job : jobs().jobTable())
        EXPECT_EQ(job.getStatus({}).section(u',', 0, 0), u"Finished"_qs) << job.jobName.toStdString();
    // Nothing existed under the target names in either direction, so a question here would mean a
    // conflict was seen where there was none.
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(FilePanesTest, TheOverwriteQuestionIsAskedOncePerSendWhenAnsweredForAll) {
    ASSERT_TRUE(open(local(), work.path()));
    for (const auto& name : {u"one.txt"_qs, u"two.txt"_qs, u"three.txt"_qs}) {
        // The new and old contents differ for each file, so the bytes on disk tell later whether a
        // target was kept or replaced.
        writeFile(work.filePath(name), "new " + name.toUtf8());
        writeFile(inSandbox(u"Users/demo/"_qs + name), "old");
    }
    // The files were written after the pane was opened; without this read `send` would not find
    // their entries.
    ASSERT_TRUE(awaitTask(local().refresh()));
    {
        SCOPED_TRACE("Skip for all keeps every target");
        // A second question would find the queue empty and be skipped as well, leaving the same
        // files on disk. The count of `asked` is what shows that the one answer served all three.
        dialogs.overwrite = {{std::nullopt, true}};
        send(local(), {u"one.txt"_qs, u"two.txt"_qs, u"three.txt"_qs});
        ASSERT_TRUE(jobsEnded());
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(readAll(inSandbox(u"Users/demo/two.txt"_qs)), "old");
        EXPECT_EQ(readAll(inSandbox(u"Users/demo/three.txt"_qs)), "old");
        const auto answers = standin.callsOf("session_set_confirm_override_file");
        // The session is told about each of the three files, although the user was asked once.
        ASSERT_EQ(answers.size(), 3u);
        for (const auto& args : answers) {
            EXPECT_EQ(args[3], false); // skipped
            EXPECT_EQ(args[4], true);  // remembered
        }
    }
    {
        SCOPED_TRACE("a second send asks again; OK for all replaces every target");
        dialogs.asked.clear();
        // One answer is enough again, and the count of 1 below shows both that the earlier "for
        // all" did not carry over to this send and that the new one covers all its files.
        dialogs.overwrite = {{true, true}};
        send(local(), {u"one.txt"_qs, u"two.txt"_qs, u"three.txt"_qs});
        ASSERT_TRUE(jobsEnded());
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_TRUE(eventually([this] { return readAll(inSandbox(u"Users/demo/three.txt"_qs)) == "new three.txt"; }));
    }
    {
        SCOPED_TRACE("Cancel ends the whole send");
        // The send before this replaced the targets, so they are set back to "old" to make an
        // overwrite visible again.
        writeFile(inSandbox(u"Users/demo/one.txt"_qs), "old");
        writeFile(inSandbox(u"Users/demo/two.txt"_qs), "old");
        dialogs.asked.clear();
        dialogs.overwrite = {{false, false}};
        send(local(), {u"one.txt"_qs, u"two.txt"_qs});
        ASSERT_TRUE(jobsEnded());
        // Nothing was remembered, so the second file would have asked on its own had the send gone
        // on; one question shows that Cancel stopped it.
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(readAll(inSandbox(u"Users/demo/one.txt"_qs)), "old");
        EXPECT_EQ(readAll(inSandbox(u"Users/demo/two.txt"_qs)), "old");
        const auto& table = jobs().jobTable();
        EXPECT_TRUE(table.back().isCancelled());
        // One cancel for each of the two files sent, including the one whose question was not
        // reached.
        EXPECT_TRUE(eventually([this] { return standin.callsOf("session_cancel_job").size() == 2; }));
    }
}

TEST_F(FilePanesTest, WithoutForAllEveryConflictIsAskedAndEachAnswerHoldsForItsFileOnly) {
    ASSERT_TRUE(open(local(), work.path()));
    for (const auto& name : {u"one.txt"_qs, u"two.txt"_qs, u"three.txt"_qs}) {
        writeFile(work.filePath(name), "new " + name.toUtf8());
        writeFile(inSandbox(u"Users/demo/"_qs + name), "old");
    }
    ASSERT_TRUE(awaitTask(local().refresh()));
    // The three jobs ask in any order: each file gets its own answer.
    dialogs.overwriteByName = {{u"one.txt"_qs, {std::nullopt, false}}, // Skip
                               {u"two.txt"_qs, {true, false}},         // OK
                               {u"three.txt"_qs, {std::nullopt, false}}};
    send(local(), {u"one.txt"_qs, u"two.txt"_qs, u"three.txt"_qs});
    ASSERT_TRUE(jobsEnded());
    EXPECT_EQ(dialogs.asked.size(), 3);
    EXPECT_EQ(readAll(inSandbox(u"Users/demo/one.txt"_qs)), "old");
    EXPECT_TRUE(eventually([this] { return readAll(inSandbox(u"Users/demo/two.txt"_qs)) == "new two.txt"; }));
    EXPECT_EQ(readAll(inSandbox(u"Users/demo/three.txt"_qs)), "old");
    const auto answers = standin.callsOf("session_set_confirm_override_file");
    ASSERT_EQ(answers.size(), 3u);
    // The calls come in no fixed order, so the replacements are counted instead of being checked
    // by position: one OK and two Skips give 1.
    int replaced = 0;
    for (const auto& args : answers) {
        replaced += args[3].get<bool>() ? 1 : 0;
        EXPECT_EQ(args[4], false); // nothing remembered
    }
    EXPECT_EQ(replaced, 1);
}

TEST_F(FilePanesTest, NewFolderRenameAndDeleteOnThePeer) {
    awaitTask(remote().createDir(PathUtil::join(remote().directory().path, u"made"_qs, true)));
    EXPECT_TRUE(eventually([this] { return entryNamed(remote(), u"made"_qs) != nullptr; }));
    EXPECT_EQ(remote().checkNewFolderName(u"a:b"_qs), u"Invalid folder name"_qs);
    EXPECT_EQ(remote().checkNewFolderName(u".."_qs), u"Invalid folder name"_qs);

    writeFile(inSandbox(u"Users/demo/old.txt"_qs), "x");
    // `renameAction` takes an entry of the listing, and this file was put straight on the peer's
    // disk, so the pane must have read it first.
    ASSERT_TRUE(listed(remote(), u"old.txt"_qs));
    // An existing name and an invalid one are refused in the dialog; the third is taken.
    dialogs.names = {u"made"_qs, u"bad|name"_qs, u"new.txt"_qs};
    awaitTask(remote().renameAction(entryNamed(remote(), u"old.txt"_qs), false));
    // "made" is refused because it was created at the start of this test, "bad|name" for its
    // character. The errors show that each refusal led to the next scripted name within the same
    // rename.
    EXPECT_EQ(dialogs.errors, (QStringList{u"Already exists"_qs, u"Invalid file name"_qs}));
    EXPECT_TRUE(eventually([this] { return QFile::exists(inSandbox(u"Users/demo/new.txt"_qs)); }));

    writeFile(inSandbox(u"Users/demo/gone/x.txt"_qs), "x");
    // Two files at different depths give the removal two questions, (1/2) and (2/2), and folder y
    // has to go before its parent can.
    writeFile(inSandbox(u"Users/demo/gone/y/z.txt"_qs), "z");
    ASSERT_TRUE(listed(remote(), u"gone"_qs));
    // Another job finishing meanwhile must not be taken for this removal's result.
    dialogs.onRemoveAsked = [this] {
        // Sent at both questions, while the removal is under way. If it were taken for the
        // removal's own result, the removal could go on before its file was gone.
        standin.injectSessionEvent(sid(), {{"name", "job_done"}, {"id", "999999"}, {"file_num", "0"}});
    };
    // Neither answer is remembered, so each of the two files needs one; with a single answer the
    // second question would come back empty.
    dialogs.remove = {{true, false}, {true, false}};
    remote().selectedItems().clear();
    remote().selectedItems().add(entryNamed(remote(), u"gone"_qs));
    awaitTask(remote().removeAction(remote().selectedItems()));
    EXPECT_EQ(dialogs.asked, (QStringList{u"Not an empty directory (1/2)"_qs, u"Not an empty directory (2/2)"_qs}));
    EXPECT_TRUE(eventually([this] { return !QFileInfo::exists(inSandbox(u"Users/demo/gone"_qs)); }));
}

// Names a peer may send in a listing, and what becomes of a receive of each.
struct HostileName {
    QString name;
    bool keptInside; // a valid single name: it lands inside the chosen folder
};

TEST_F(FilePanesTest, NamesFromThePeerNeverLeaveTheChosenFolder) {
    const QString outside = work.filePath(u"outside"_qs);
    // Deep enough that a short climb stays within `work`: "../up.txt" would land in a/b, where the
    // snapshot of `work` shows it.
    const QString chosen = work.filePath(u"a/b/chosen"_qs);
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Links planted in the chosen folder, to a file and to a folder outside it.
    writeFile(outside + u"/victim.txt"_qs, "keep");
    ASSERT_TRUE(QFile::link(outside + u"/victim.txt"_qs, chosen + u"/planted.txt"_qs));
    ASSERT_TRUE(QFile::link(outside, chosen + u"/planted-dir"_qs));
    const QString absolute = outside + u"/abs.txt"_qs; // a posix path that is also a peer path below C:
    // Two of the names test length: 256 letters exceed the usual limit of 255 bytes for a file
    // name, and 200 times U+00E9 is 200 characters but 400 bytes in UTF-8, so a check that counts
    // characters would let it through.
    const std::vector<HostileName> names{
        {absolute, false},
        {u".."_qs, false},
        {u"."_qs, false},
        {u"../up.txt"_qs, false},
        {u"..\\up.txt"_qs, false},
        {u"../../../../../../../tmp/x.txt"_qs, false},
        {u"C:\\Windows\\x.txt"_qs, false},
        {u"C:x.txt"_qs, false},
        {u"D:"_qs, false},
        {u"\\\\server\\share\\x.txt"_qs, false},
        {u"\\rooted.txt"_qs, false},
        {u"a/b.txt"_qs, false},
        {u"a\\b.txt"_qs, false},
        {u"nul"_qs + QChar(0) + u"byte"_qs, false},
        {u"line\nfeed"_qs, false},
        {u"tab\tname"_qs, false},
        {u"\x1b[31mred"_qs, false},
        {u"del\x7f"_qs, false},
        {QString(256, u'a'), false},
        {QString(200, QChar(0xE9)), false},
        {u""_qs, false},
        {u"star*?.txt"_qs, false},
        {u"pipe|<>.txt"_qs, false},
        {u"~/home.txt"_qs, false},
        {u"planted.txt"_qs, false},
        {u"planted-dir"_qs, false},
        {u" "_qs, true},
        {u"..."_qs, true},
        {u"\uFF0E\uFF0E"_qs, true},       // full-width dots
        {u"a\uFF0Fb.txt"_qs, true},      // full-width solidus
        {u"CASE.txt"_qs, true},
        {u"case.txt"_qs, true},
        {u"\u00E9.txt"_qs, true},        // composed
        {u"e\u0301.txt"_qs, true},       // decomposed
        {u"con"_qs, true},
        {u"trailing."_qs, true},
        {u"%2e%2e%2fx"_qs, true},
    };
    ASSERT_GE(names.size(), 30u);
    // The files behind the names, where the peer's sandbox can hold them.
    for (const auto& c : names) {
        // The planted names get a source file too, so that a receive of them fails because of the
        // links in the chosen folder and not for want of something to send.
        if (c.keptInside || c.name.startsWith(u"planted"))
            writeFile(inSandbox(u"Users/demo/"_qs + c.name), "from peer");
    }
    // The leading slash is dropped to place the file below the peer's C:. With real content behind
    // this name and the Windows one, a receive that followed them would leave a trace.
    writeFile(inSandbox(absolute.mid(1)), "from peer");
    writeFile(inSandbox(u"Windows/x.txt"_qs), "from peer");
    ASSERT_TRUE(open(local(), chosen));
    // Taken once the links and folders are in place and before anything is received, so whatever
    // differs later comes from the receive.
    const auto before = treeOf(work.path());

    // The peer's listing carries every name; all are shown, only the valid ones can be used.
    standin.answer("session_read_remote_dir", nullptr);
    const AnswerRestore restoreDir("session_read_remote_dir");
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& c : names)
        entries.push_back({{"entry_type", 4}, {"modified_time", 0}, {"name", c.name.toStdString()}, {"size", 9}});
    const nlohmann::ordered_json listing{{"id", 0}, {"path", "C:\\Users\\demo"}, {"entries", entries}};
    // Started but not awaited: the read has to be waiting when the event below is sent, because
    // that event is its answer.
    auto read = remote().refresh();
    ASSERT_TRUE(standin.injectSessionEvent(
        sid(), {{"name", "file_dir"}, {"value", listing.dump()}, {"is_local", "false"}}));
    ASSERT_TRUE(awaitTask(std::move(read)));
    QHash<QString, bool> listed; // name -> usable
    for (const auto& entry : remote().directory().entries)
        listed.insert(entry->name, entry->hasValidName);
    // Equal counts show that no two names were merged, such as CASE.txt with case.txt, or the
    // composed with the decomposed form of the same letter.
    EXPECT_EQ(listed.size(), qsizetype(names.size()));
    for (const auto& c : names) {
        // A planted name is a good name in itself and can be selected; what rules it out is the
        // link of that name in the chosen folder, which matters when the file is received.
        const bool usable = c.keptInside || c.name.startsWith(u"planted");
        ASSERT_TRUE(listed.contains(c.name)) << c.name.toStdString();
        EXPECT_EQ(listed.value(c.name), usable) << c.name.toStdString();
        // A name that cannot be used here is never selected, so no action can name it.
        remote().selectedItems().clear();
        remote().selectedItems().add(entryNamed(remote(), c.name));
        EXPECT_EQ(remote().selectedItems().items().size(), usable ? 1 : 0) << c.name.toStdString();
    }
    remote().selectedItems().selectAll(remote().directory().entries);
    // Of the 37 names, the 11 that are kept and the 2 planted ones stay selected, which makes 13.
    EXPECT_EQ(remote().selectedItems().items().size(),
              std::count_if(names.begin(), names.end(), [](const HostileName& c) {
                  return c.keptInside || c.name.startsWith(u"planted");
              }));
    remote().selectedItems().clear();

    // A receive of every name, as a listing that slipped through would give it.
    SelectedItems all(false);
    for (const auto& c : names) {
        auto entry = std::make_shared<Entry>();
        entry->name = c.name;
        entry->size = 9;
        entry->path = PathUtil::join(u"C:\\Users\\demo"_qs, c.name, true);
        // Put straight into the list, because `add` drops unusable names, as checked above, and
        // the receive would then not be tried with them.
        all.items().append(entry);
    }
    awaitTask(remote().sendFiles(all, local().directoryData()));
    ASSERT_TRUE(jobsEnded());
    EXPECT_FALSE(dialogs.errors.isEmpty());

    auto after = treeOf(work.path());
    for (const auto& c : names) {
        if (!c.keptInside) continue;
        const auto landed = QDir(work.path()).relativeFilePath(chosen + u'/' + c.name);
        EXPECT_EQ(after.count(landed), 1u) << c.name.toStdString();
        // Each expected file is taken out of the snapshot, so what is left must equal the one from
        // before: nothing extra anywhere under `work`, and both links unchanged.
        after.erase(landed);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(readAll(outside + u"/victim.txt"_qs), "keep");
}

// The log is the program's: a peer's names with line breaks, escapes and 10 MB reach it each on a
// line of its own, escaped and cut.
TEST_F(FilePanesTest, APeersNamesReachTheLogEscapedAndCut) {
    ASSERT_TRUE(open(local(), work.path()));
    // 10,485,760 characters in one name, far beyond the 4096 that a log line has to stay under.
    const QString huge(10 * 1024 * 1024, u'n');
    const QStringList names{u"cr\rname"_qs, u"lf\n12:00:00.000 E forged"_qs, u"\x1b[2Jesc"_qs, huge};
    // Capturing starts after the folder is open, just before the listing with these names is read.
    QvLogCapture log;
    standin.answer("session_read_remote_dir", nullptr);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& name : names)
        entries.push_back({{"entry_type", 4}, {"modified_time", 0}, {"name", name.toStdString()}, {"size", 9}});
    const nlohmann::ordered_json listing{{"id", 0}, {"path", "C:\\Users\\demo"}, {"entries", entries}};
    auto read = remote().refresh();
    ASSERT_TRUE(standin.injectSessionEvent(
        sid(), {{"name", "file_dir"}, {"value", listing.dump()}, {"is_local", "false"}}));
    ASSERT_TRUE(awaitTask(std::move(read)));
    // One line per listing names them.
    const auto lines = log.lines().filter(u"Names from the peer that cannot be used here"_qs);
    ASSERT_EQ(lines.size(), 1) << log.text().left(2000).toStdString();
    const auto& line = lines.first();
    EXPECT_TRUE(line.contains(u": 4 ("_qs)) << line.left(500).toStdString();
    // The first three are shown with their control characters written out as text. "more]" marks
    // the cut that the huge name forces, so the line says that it is incomplete.
    for (const auto& shown : {u"cr\\rname"_qs, u"lf\\n12:00:00.000 E forged"_qs, u"\\x1b[2Jesc"_qs, u"more]"_qs})
        EXPECT_TRUE(line.contains(shown)) << shown.toStdString();
    for (const auto& line : log.lines()) {
        // Checked on each captured line, not just the one with the names, so the same text getting
        // out through another message is noticed. An unescaped line feed would start a line that
        // looks like a genuine entry with a time.
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0x1b)));
        EXPECT_LT(line.size(), 4096);
    }
}

TEST_F(FilePanesTest, EmptyFoldersNamedByThePeerStayInsideTheChosenFolder) {
    const QString outside = work.filePath(u"outside"_qs);
    const QString chosen = work.filePath(u"a/chosen"_qs);
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(QDir().mkpath(inSandbox(u"Users/demo/docs/empty"_qs)));
    ASSERT_TRUE(open(local(), chosen));
    // The docs folder was made on the peer's disk after its pane was first read, so the listing is
    // renewed before the entry is selected.
    ASSERT_TRUE(awaitTask(remote().refresh()));
    const auto before = treeOf(outside);

    standin.answer("session_read_remote_empty_dirs_recursive_sync", nullptr);
    const AnswerRestore restoreEmptyDirs("session_read_remote_empty_dirs_recursive_sync");
    // Twelve steps up are more than the depth of C:\Users\demo\docs, so the path reaches the drive
    // root and goes down again to `outside`.
    const QString up = QString(u"..\\"_qs).repeated(12);
    nlohmann::ordered_json dirs = nlohmann::ordered_json::array();
    // Just the first path lies below the folder being sent. The last begins with it too, but its
    // steps lead from docs\a through docs and demo to C:\Users\made, so comparing the beginnings
    // alone would accept it.
    for (const auto& path : {u"C:\\Users\\demo\\docs\\empty"_qs, u"C:\\Users\\demo\\docs\\"_qs + up + outside.mid(1),
                             u"C:\\elsewhere\\made"_qs, u"D:\\made"_qs, outside + u"/made"_qs,
                             u"C:\\Users\\demo\\docs\\a\\..\\..\\..\\made"_qs})
        dirs.push_back({{"id", 0}, {"path", path.toStdString()}, {"entries", nlohmann::ordered_json::array()}});
    const nlohmann::ordered_json value{{"path", "C:\\Users\\demo\\docs"}, {"empty_dirs", dirs}};
    remote().selectedItems().clear();
    remote().selectedItems().add(entryNamed(remote(), u"docs"_qs));
    // Kept as a running task, since it waits for the list of empty folders that the loop below
    // supplies.
    auto sending = remote().sendFiles(remote().selectedItems(), local().directoryData());
    // The answer is looked for once the request has been sent; give it until it is taken.
    ASSERT_TRUE(eventually([&] {
        standin.injectSessionEvent(sid(), {{"name", "empty_dirs"}, {"value", value.dump()}, {"is_local", "false"}});
        // Lets the event loop run between attempts, so that the waiting task can take the answer
        // and create its folder.
        QTest::qWait(50);
        return !standin.callsOf("session_create_dir").empty();
    }));
    awaitTask(std::move(sending));
    ASSERT_TRUE(jobsEnded());
    EXPECT_TRUE(eventually([&] { return QFileInfo(chosen + u"/docs/empty"_qs).isDir(); }));
    EXPECT_EQ(standin.callsOf("session_create_dir").size(), 1u);
    // The five refused paths are reported together in one message.
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(treeOf(outside), before);
    EXPECT_FALSE(QFileInfo::exists(work.filePath(u"made"_qs)));
}

TEST_F(FilePanesTest, ClosingThePageStoresEachPanesFolderForThePeer) {
    ASSERT_TRUE(open(local(), work.path()));
    // Changes the setting from its start value, so that the "Y" expected below comes from this
    // call.
    local().toggleShowHidden();
    awaitTask(ffi->fileModel().close());
    nlohmann::ordered_json stored = nlohmann::ordered_json::array();
    // Closing may store other options as well, so just the folder and hidden-file settings are
    // picked out. The checks that follow rely on their order: local pane first, then the peer's.
    for (const auto& args : standin.callsOf("session_peer_option"))
        if (std::string(args[1]).find("_dir") != std::string::npos || std::string(args[1]).find("show_hidden") != std::string::npos)
            stored.push_back(args);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0][1], "local_dir");
    EXPECT_EQ(stored[0][2], work.path().toStdString());
    EXPECT_EQ(stored[1][1], "local_show_hidden");
    EXPECT_EQ(stored[1][2], "Y");
    EXPECT_EQ(stored[2][1], "remote_dir");
    EXPECT_EQ(stored[2][2], "C:\\Users\\demo");
}

TEST_F(FilePanesTest, EachPaneOpensInItsLastFolderWhenThePeerIsOpenedAgain) {
    const QString lastLocal = work.filePath(u"last"_qs);
    ASSERT_TRUE(QDir().mkpath(lastLocal));
    ASSERT_TRUE(QDir().mkpath(inSandbox(u"Users/demo/Documents"_qs)));
    ASSERT_TRUE(open(local(), lastLocal));
    ASSERT_TRUE(open(remote(), u"C:\\Users\\demo\\Documents"_qs));
    // Read while the first session is still there; the last check needs it as the folder that
    // another peer's session should start in.
    const QString firstLocal = ffi->fileModel().localController().options().home;
    // The model is closed before the session because closing it is what stores the panes' folders,
    // and the session started next reads them.
    awaitTask(ffi->fileModel().close());
    awaitTask(ffi->close());

    const auto reopen = [this](const QString& peer) {
        // Replaces the finished session with a new one, and `local` and `remote` lead to the new
        // panes from here on. The scripted dialogs are set again because they belong to the model,
        // not to the test's session.
        ffi = std::make_unique<FFI>(context);
        ffi->fileModel().setDialogs(&dialogs);
        SessionStartOptions options;
        options.isFileTransfer = true;
        ffi->start(peer, options);
    };
    reopen(peerId);
    EXPECT_TRUE(eventually([this] { return remote().directory().path == u"C:\\Users\\demo\\Documents"_qs; }))
        << remote().directory().path.toStdString();
    EXPECT_TRUE(eventually([this, &lastLocal] { return local().directory().path == lastLocal; }))
        << local().directory().path.toStdString();
    awaitTask(ffi->fileModel().close());
    awaitTask(ffi->close());

    reopen(u"100000021"_qs); // another peer keeps its own folders: the homes
    EXPECT_TRUE(eventually([this] { return remote().directory().path == u"C:\\Users\\demo"_qs; }));
    // The home must not be empty, or a pane that has not listed anything yet would match it at
    // once.
    EXPECT_TRUE(eventually([this, &firstLocal] { return !firstLocal.isEmpty() && local().directory().path == firstLocal; }))
        << local().directory().path.toStdString();
}

TEST_F(FilePanesTest, TheSessionMayGoWhileAReadWaits) {
    standin.answer("session_read_remote_dir", nullptr);
    const AnswerRestore restoreDir("session_read_remote_dir");
    auto read = remote().openDirectory(u"C:\\Users"_qs);
    ffi.reset(); // the page and its session go while the peer has not answered
    // The read outlives the pane it was started on. Awaiting it shows that it ends without
    // throwing once its session is gone.
    EXPECT_NO_THROW(awaitTask(std::move(read)));
}

TEST_F(FilePanesTest, AReceivedFoldersTotalStaysPositiveWhateverSizesThePeerGives) {
    Entry folder;
    folder.name = u"big"_qs;
    folder.path = u"C:\\Users\\demo\\big"_qs;
    folder.entryType = 0;
    const auto id = jobs().addTransferJob(folder, true);
    // 9223372036854775807; adding anything positive to it overflows a signed 64-bit number, which
    // is undefined behaviour in C++.
    constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // The second size would already overflow a plain sum, and the -5 would lower the total if it
    // were added as it stands. The total has to stay at the largest value, with all four entries
    // counted as files.
    for (const std::int64_t size : {kLargest, kLargest, std::int64_t(-5), std::int64_t(7)})
        entries.push_back({{"entry_type", 4}, {"modified_time", 0}, {"name", "f"}, {"size", size}});
    const nlohmann::ordered_json listing{{"id", id}, {"path", folder.path.toStdString()}, {"entries", entries}};
    // The event is handed to the pane directly, with the job's id in the listing, so the totals
    // are set without a transfer being run.
    remote().initDirAndHome({{"name", "file_dir"}, {"value", listing.dump()}, {"is_local", "false"}});
    // `getJob` gives a position in the table, not the job itself.
    const auto& job = jobs().jobTable()[jobs().getJob(id)];
    EXPECT_EQ(job.totalSize, kLargest);
    EXPECT_EQ(job.fileCount, 4);
}

} // namespace
