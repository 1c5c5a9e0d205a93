// Transfer jobs and file actions end to end: the job table driven by the stand-in's real copies
// between a temporary folder of this computer and the peer's sandbox.
#include "job_session_fixture.h"

namespace {

// Each test drives one or more transfers or file actions through the facade and then judges them
// by the events that came back, the rows of the controller's job table and the files left on disk.
// A job with a row starts with an add call on the controller, whose id goes into the facade call
// and ties events, row and batch together. Awaiting the facade call does not yet mean that the
// copy has ended, so the tests go on to wait for a row state or an event. Jobs numbered by the
// test itself have no row and are followed by their events alone.
class FileJobsTest : public JobSessionFixture {};

TEST_F(FileJobsTest, UploadCopiesTheFileWithProgressThenDone) {
    const QByteArray data(300 * 1024, 'u');
    const QString source = local.filePath(u"a.bin"_qs);
    writeFile(source, data);

    const auto id = controller.addTransferJob(entry(source, data.size()), false);
    // The batch entry is what gives the later hasTransferConflictJob check its meaning: without it
    // the answer would be false from the start.
    controller.registerTransferConflictBatch({id});
    // The source path comes before the target. The last two flags are true for a download and for
    // a folder, so this single-file upload passes false for both.
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), source, remote(u"a.bin"_qs), 0, false,
                                       false, false));
    ASSERT_TRUE(waitForState(id, JobState::done));

    EXPECT_EQ(readFile(inSandbox(u"a.bin"_qs)), data);
    EXPECT_FALSE(eventsOf("job_progress", id).empty());
    // The last progress event has to report the full 307200 bytes. A copy that ended without a
    // closing report would leave the row short of 100%.
    EXPECT_EQ(eventsOf("job_progress", id).back().value("finished_size", ""), std::to_string(data.size()));
    EXPECT_TRUE(row(id).progressReceived);
    // 307200 / 1024 gives the 300.00 KB shown, so a KB is 1024 bytes here.
    EXPECT_EQ(row(id).getStatus({}), u"Finished, 1/1 files, 300.00 KB"_qs);
    EXPECT_EQ(row(id).percentText(), u"100%"_qs);
    EXPECT_FALSE(controller.hasTransferConflictJob(id)); // a finished job leaves its batch
    // The refresh may follow the change of the row, so it is waited for rather than read at once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return refreshes == 1; }, kJobWaitMs));
    // An upload is written under a name ending in .part~ first, and a finished one must leave no
    // such file beside the target.
    EXPECT_TRUE(QDir(sandbox + u"/Users/demo"_qs).entryList({u"*.part~"_qs}).isEmpty());
}

TEST_F(FileJobsTest, FolderDownloadReportsItsTotalsAndLeavesHiddenFilesOut) {
    writeFile(inSandbox(u"docs/one.txt"_qs), "1");
    writeFile(inSandbox(u"docs/sub/two.txt"_qs), "22");
    writeFile(inSandbox(u"docs/.secret"_qs), "hidden");
    const QString target = local.filePath(u"docs"_qs);

    // A folder is added with size 0. The row learns its real totals only from the job's own
    // reports.
    const auto id = controller.addTransferJob(entry(remote(u"docs"_qs), 0, true), true);
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), remote(u"docs"_qs), target, 0, false, true,
                                       true));
    ASSERT_TRUE(waitForState(id, JobState::done));

    EXPECT_EQ(readFile(target + u"/one.txt"_qs), "1");
    EXPECT_EQ(readFile(target + u"/sub/two.txt"_qs), "22");
    EXPECT_FALSE(QFile::exists(target + u"/.secret"_qs));
    // Two files of 1 and 2 bytes make the total of 3. The hidden file adds neither to the count
    // nor to the bytes, and appears only in hiddenCount.
    EXPECT_EQ(row(id).fileCount, 2);
    EXPECT_EQ(row(id).totalSize, 3);
    EXPECT_EQ(row(id).result.hiddenCount, 1); // left out by the rule, but not without a word
    EXPECT_EQ(
        row(id).getStatus({}),
        u"Finished, 2/2 files, 1 hidden entries left out (hidden files are not shown there), 3 B"_qs);
}

TEST_F(FileJobsTest, AFailedTransferMarksTheRowWithTheCoreText) {
    // The size 5 is made up, since the file does not exist. It comes back as "5 B" in the status
    // below, which shows that the row keeps the size it was added with when the job fails before
    // reading anything.
    const auto id = controller.addTransferJob(entry(local.filePath(u"missing"_qs), 5), false);
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), local.filePath(u"missing"_qs),
                                       remote(u"missing"_qs), 0, false, false, false));
    ASSERT_TRUE(waitForState(id, JobState::error));
    EXPECT_TRUE(row(id).err.contains(u"No such file"_qs));
    EXPECT_EQ(row(id).getStatus({}), u"Error, 1/1 files, 5 B"_qs);
    // A failed upload must not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(inSandbox(u"missing"_qs)));
}

TEST_F(FileJobsTest, OverwriteIsAskedAndSkipKeepsTheTarget) {
    const QString source = local.filePath(u"same.txt"_qs);
    writeFile(source, "new content");
    writeFile(inSandbox(u"same.txt"_qs), "old");

    // 11 is the length of "new content".
    const auto id = controller.addTransferJob(entry(source, 11), false);
    controller.registerTransferConflictBatch({id});
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), source, remote(u"same.txt"_qs), 0, false,
                                       false, false));
    // The copy stands still until the question is answered, so the target can be neither replaced
    // nor skipped before the call below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return questions.size() == 1; }, kJobWaitMs));
    const auto question = questions[0];
    EXPECT_EQ(question.value("id", ""), std::to_string(id));
    EXPECT_EQ(question.value("file_num", ""), "0");
    // The path in read_path is that of the existing target on the peer, even though this job reads
    // from the local side.
    EXPECT_EQ(question.value("read_path", ""), remote(u"same.txt"_qs).toStdString());
    EXPECT_EQ(question.value("is_upload", ""), "true");
    EXPECT_EQ(question.value("is_identical", ""), "false");

    // After the file number come the answer, whether to remember it, and whether the job is an
    // upload. False for the first means skip.
    awaitTask(facade->sessionSetConfirmOverrideFile(session, std::int32_t(id), 0, false, false, true));
    ASSERT_TRUE(waitForState(id, JobState::done));
    // A skipped file ends the job as done, not as an error. Only the text in err tells it apart
    // from a real copy, and getStatus builds its first word from that.
    EXPECT_EQ(row(id).err, u"skipped"_qs);
    EXPECT_TRUE(row(id).getStatus({}).startsWith(u"Skipped"_qs));
    EXPECT_EQ(readFile(inSandbox(u"same.txt"_qs)), "old");
}

TEST_F(FileJobsTest, OverwriteAnsweredOkReplacesAndRememberCoversTheRestOfTheJob) {
    writeFile(local.filePath(u"set/a.txt"_qs), "A");
    writeFile(local.filePath(u"set/b.txt"_qs), "B");
    writeFile(inSandbox(u"set/a.txt"_qs), "A"); // identical
    writeFile(inSandbox(u"set/b.txt"_qs), "old");

    const auto id = controller.addTransferJob(entry(local.filePath(u"set"_qs), 0, true), false);
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), local.filePath(u"set"_qs),
                                       remote(u"set"_qs), 0, false, false, true));
    // Both targets exist, but only one question may be open at a time. The identical flag checked
    // next shows that it is about a.txt.
    ASSERT_TRUE(QTest::qWaitFor([this] { return questions.size() == 1; }, kJobWaitMs));
    EXPECT_EQ(questions[0].value("is_identical", ""), "true");
    // The second true asks to remember the answer. b.txt also exists and differs, so without it a
    // second question would come and the job would wait there until the test timed out.
    awaitTask(facade->sessionSetConfirmOverrideFile(session, std::int32_t(id), 0, true, true, true));
    ASSERT_TRUE(waitForState(id, JobState::done));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(readFile(inSandbox(u"set/b.txt"_qs)), "B");
}

TEST_F(FileJobsTest, CancelStopsTheCopyAndLeavesNoPartialFile) {
    // The file is eight times the rate set here, which leaves time to cancel while the copy is
    // still running.
    standin.setFlag("file_transfer_rate", 50 * 1024);
    const QByteArray data(400 * 1024, 'c');
    const QString source = local.filePath(u"big.bin"_qs);
    writeFile(source, data);
    // The old target serves twice: it makes the job ask first, and its content shows at the end
    // whether the cancelled copy touched it.
    writeFile(inSandbox(u"big.bin"_qs), "keep me");
    const auto id = controller.addTransferJob(entry(source, data.size()), false);
    controller.registerTransferConflictBatch({id});
    awaitTask(facade->sessionSendFiles(session, std::int32_t(id), source, remote(u"big.bin"_qs), 0, false,
                                       false, false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return questions.size() == 1; }, kJobWaitMs));
    awaitTask(facade->sessionSetConfirmOverrideFile(session, std::int32_t(id), 0, true, false, true));
    // A progress event proves that the copy has begun. Cancelling earlier could pass the checks
    // below without a partial file ever having existed.
    ASSERT_TRUE(waitForEvent("job_progress", id));

    awaitTask(controller.cancelTransferConflictBatch(id));
    // The row is read right after the await, with no waiting for an event: the cancel call itself
    // has to close it. The state is done, as after a full copy, and only the display text says
    // "Cancel".
    EXPECT_EQ(row(id).state, JobState::done);
    EXPECT_EQ(row(id).display({}), u"Cancel"_qs);
    ASSERT_EQ(standin.callsOf("session_cancel_job").size(), 1u);
    // The copy may need a moment to notice the cancel and remove its temporary file, hence the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return QDir(sandbox + u"/Users/demo"_qs).entryList({u"*.part~"_qs}).isEmpty(); },
        kJobWaitMs));
    // The absence of an event cannot be waited for, so the event loop runs a little longer to let
    // a late job_done show itself.
    QTest::qWait(300);
    EXPECT_TRUE(eventsOf("job_done", id).empty());
    EXPECT_EQ(readFile(inSandbox(u"big.bin"_qs)), "keep me"); // the old file is not lost halfway
}

TEST_F(FileJobsTest, AnInterruptedJobComesBackPausedAndResumesFromItsFile) {
    // Each file holds its own name, so the content read back later proves which file was copied.
    for (const auto& name : {u"f0.txt"_qs, u"f1.txt"_qs, u"f2.txt"_qs})
        writeFile(inSandbox(u"batch/"_qs + name), name.toUtf8());
    const QString target = local.filePath(u"batch"_qs);
    // With is_remote true the remote path is the source and "to" is the target. A file_num of 1
    // means that the file at index 0 is already done, and auto_start false asks for a paused row.
    const nlohmann::ordered_json value{{"remote", remote(u"batch"_qs).toStdString()},
                                       {"to", target.toStdString()},
                                       {"show_hidden", false},
                                       {"file_num", 1},
                                       {"is_remote", true},
                                       {"auto_start", false}};
    // The job description travels as JSON text inside the event, so it is dumped to a string and
    // not nested as an object.
    awaitTask(controller.loadLastJob({{"name", "load_last_job"}, {"value", value.dump()}}));

    ASSERT_EQ(controller.jobTable().size(), 1);
    // This is a copy taken before the resume. It will not follow later changes, so the state is
    // read again through row() afterwards.
    const auto job = controller.jobTable().at(0);
    EXPECT_EQ(job.state, JobState::paused);
    EXPECT_EQ(job.jobName, remote(u"batch"_qs));
    EXPECT_EQ(job.fileNum, 1);
    EXPECT_TRUE(controller.hasTransferConflictJob(job.id));
    const auto added = standin.callsOf("session_add_job");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][2], remote(u"batch"_qs).toStdString()); // the source comes first
    EXPECT_EQ(added[0][3], target.toStdString());
    // The job has been added to the session but must not run until the user resumes it.
    EXPECT_TRUE(standin.callsOf("session_resume_job").empty());

    controller.resumeJob(job.id);
    // This check has to follow resumeJob directly: the row changes at once, before the event loop
    // has run and any event could have changed it.
    EXPECT_EQ(row(job.id).state, JobState::inProgress);
    ASSERT_TRUE(waitForState(job.id, JobState::done));
    EXPECT_FALSE(QFile::exists(target + u"/f0.txt"_qs)); // done before the interruption
    EXPECT_EQ(readFile(target + u"/f1.txt"_qs), "f1.txt");
    EXPECT_EQ(readFile(target + u"/f2.txt"_qs), "f2.txt");
}

TEST_F(FileJobsTest, AutoStartedJobRunsWithoutARow) {
    writeFile(local.filePath(u"up.txt"_qs), "up");
    // With is_remote false the roles swap: "to" is the local source and "remote" the target on the
    // peer. The last check of this test relies on that, finding the local path in the source
    // position of session_add_job.
    const nlohmann::ordered_json value{{"remote", remote(u"up.txt"_qs).toStdString()},
                                       {"to", local.filePath(u"up.txt"_qs).toStdString()},
                                       {"show_hidden", false},
                                       {"file_num", 0},
                                       {"is_remote", false},
                                       {"auto_start", true},
                                       {"id", 777}};
    awaitTask(controller.loadLastJob({{"name", "load_last_job"}, {"value", value.dump()}}));
    // There is no row to watch, so the job is followed by the id 777 given in the value.
    EXPECT_TRUE(controller.jobTable().isEmpty());
    ASSERT_EQ(standin.callsOf("session_resume_job").size(), 1u);
    ASSERT_TRUE(waitForEvent("job_done", 777));
    EXPECT_EQ(readFile(inSandbox(u"up.txt"_qs)), "up");
    EXPECT_EQ(standin.callsOf("session_add_job")[0][2], local.filePath(u"up.txt"_qs).toStdString());
}

TEST_F(FileJobsTest, NewFolderRenameAndRemovalOfAFolderTree) {
    awaitTask(facade->sessionCreateDir(session, 501, remote(u"made"_qs), true));
    ASSERT_TRUE(waitForEvent("job_done", 501));
    EXPECT_TRUE(QFileInfo(inSandbox(u"made"_qs)).isDir());
    EXPECT_TRUE(QTest::qWaitFor([this] { return refreshes == 1; }, kJobWaitMs)); // no row: refresh anyway

    writeFile(inSandbox(u"made/x.txt"_qs), "x");
    writeFile(inSandbox(u"other.txt"_qs), "o");
    // The new name is a bare name, not a path, and the folder keeps its content when renamed.
    awaitTask(facade->sessionRenameFile(session, 502, remote(u"made"_qs), u"renamed"_qs, true));
    ASSERT_TRUE(waitForEvent("job_done", 502));
    EXPECT_EQ(readFile(inSandbox(u"renamed/x.txt"_qs)), "x");
    awaitTask(facade->sessionRenameFile(session, 503, remote(u"other.txt"_qs), u"renamed"_qs, true));
    ASSERT_TRUE(waitForEvent("job_error", 503)); // never replaces what is there
    EXPECT_EQ(readFile(inSandbox(u"other.txt"_qs)), "o");

    // A folder of three files: each removal awaited, then the emptied tree.
    writeFile(inSandbox(u"renamed/sub/y.txt"_qs), "y");
    writeFile(inSandbox(u"renamed/z.txt"_qs), "z");
    // The row is told to expect three files, which is how it can tell after the third removal that
    // it is done.
    const auto id = controller.addDeleteDirJob(entry(remote(u"renamed"_qs), 0, true), true, 3);
    const QStringList files{u"x.txt"_qs, u"sub\\y.txt"_qs, u"z.txt"_qs};
    for (int i = 0; i < files.size(); ++i) {
        // The listener is started before the removal is sent. Started afterwards, it could miss a
        // result that had already arrived and wait forever for another.
        auto result = controller.jobResultListener().start();
        awaitTask(facade->sessionRemoveFile(session, std::int32_t(id), remote(u"renamed\\"_qs + files[i]), i,
                                            true));
        // The file number must match the index just sent, so a late answer to an earlier removal
        // cannot pass for this one.
        EXPECT_EQ(awaitTask(std::move(result)).value("file_num", ""), std::to_string(i));
    }
    // The row is done once its three files are gone, although the empty folders are still there.
    EXPECT_EQ(row(id).state, JobState::done);
    awaitTask(facade->sessionRemoveAllEmptyDirs(session, std::int32_t(id), remote(u"renamed"_qs), true));
    // Three file removals and the removal of the folders each report job_done under the same id,
    // which makes four.
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return eventsOf("job_done", id).size() == 4; }, kJobWaitMs));
    EXPECT_FALSE(QFileInfo::exists(inSandbox(u"renamed"_qs)));

    // A folder that still holds a file is not removed as "empty".
    writeFile(inSandbox(u"full/keep.txt"_qs), "k");
    awaitTask(facade->sessionRemoveAllEmptyDirs(session, 504, remote(u"full"_qs), true));
    ASSERT_TRUE(waitForEvent("job_error", 504));
    EXPECT_EQ(readFile(inSandbox(u"full/keep.txt"_qs)), "k");
}

TEST_F(FileJobsTest, PeerPathsNeverLeaveTheSandbox) {
    QTemporaryDir outside;
    writeFile(outside.filePath(u"secret.txt"_qs), "secret");
    // The link lies inside the sandbox by name but leads outside it, so a check on the path text
    // alone would let it through.
    ASSERT_TRUE(QFile::link(outside.path(), inSandbox(u"escape"_qs)));
    writeFile(local.filePath(u"payload.txt"_qs), "p");

    struct Case {
        const char* name;
        // Each case is kept as a function, so nothing is sent until the loop calls it with an id
        // of its own.
        std::function<QCoro::Task<>(std::int32_t id)> call;
    };
    const QString payload = local.filePath(u"payload.txt"_qs);
    const std::vector<Case> cases{
        {"upload above the drive",
         [&](std::int32_t id) {
             return facade->sessionSendFiles(session, id, payload, u"C:\\..\\x"_qs, 0, false, false, false);
         }},
        {"upload to another drive",
         [&](std::int32_t id) {
             return facade->sessionSendFiles(session, id, payload, u"D:\\x"_qs, 0, false, false, false);
         }},
        {"upload through a link",
         [&](std::int32_t id) {
             return facade->sessionSendFiles(session, id, payload, remote(u"escape\\x"_qs), 0, false, false,
                                             false);
         }},
        {"download through a link",
         [&](std::int32_t id) {
             return facade->sessionSendFiles(session, id, remote(u"escape\\secret.txt"_qs),
                                             local.filePath(u"got"_qs), 0, false, true, false);
         }},
        {"new folder with dot-dot",
         [&](std::int32_t id) {
             return facade->sessionCreateDir(session, id, u"C:\\Users\\..\\..\\up"_qs, true);
         }},
        {"rename to a path",
         [&](std::int32_t id) {
             return facade->sessionRenameFile(session, id, remote(u"payload"_qs), u"..\\x"_qs, true);
         }},
        {"remove through a link",
         [&](std::int32_t id) {
             return facade->sessionRemoveFile(session, id, remote(u"escape\\secret.txt"_qs), 0, true);
         }},
        {"remove the drive",
         [&](std::int32_t id) { return facade->sessionRemoveAllEmptyDirs(session, id, u"C:\\"_qs, true); }},
    };
    // The id is raised before use, so the eight cases run as 901 to 908 and the events of one are
    // never counted for another.
    std::int32_t id = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        try {
            awaitTask(c.call(id));
        } catch (const std::exception&) {
            continue; // refused at once is as good as refused by an event
        }
        EXPECT_TRUE(waitForEvent("job_error", id));
        // An error event alone is not enough: the same job must not also report success.
        EXPECT_TRUE(eventsOf("job_done", id).empty());
    }
    // These checks run once after all cases. They catch a changed or removed file as well as a new
    // one written beside it.
    EXPECT_EQ(readFile(outside.filePath(u"secret.txt"_qs)), "secret");
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{u"secret.txt"_qs});
    EXPECT_FALSE(QFile::exists(local.filePath(u"got"_qs)));
}

TEST_F(FileJobsTest, LinksPlantedInTheSandboxLeadNowhereOutside) {
    QTemporaryDir outside;
    const QString victim = outside.filePath(u"victim.txt"_qs);
    writeFile(victim, "victim");
    writeFile(local.filePath(u"payload.txt"_qs), "p");
    writeFile(local.filePath(u"tree/sub/inner.txt"_qs), "i");

    struct Case {
        const char* name;
        QString link;   // planted in the peer's home folder, pointing outside
        QString target; // where the link points
        QString source;
        QString destination;
    };
    // The first two links sit on the .part~ name that the upload opens first, the third on the
    // final name and the fourth on a folder along the way. The second points to a file that does
    // not exist yet, since writing through such a link would create it.
    const std::vector<Case> cases{
        {"temporary name", u"up.txt.part~"_qs, victim, u"payload.txt"_qs, u"up.txt"_qs},
        {"temporary name to a new file", u"new.txt.part~"_qs, outside.filePath(u"created"_qs),
         u"payload.txt"_qs, u"new.txt"_qs},
        {"target", u"t.txt"_qs, victim, u"payload.txt"_qs, u"t.txt"_qs},
        {"parent folder", u"tree/sub"_qs, outside.path(), u"tree"_qs, u"tree"_qs},
    };
    std::int32_t id = 950;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // Only "tree/sub" needs a new parent folder. For the other links the call finds the folder
        // already there.
        QDir().mkpath(QFileInfo(inSandbox(c.link)).path());
        ASSERT_TRUE(QFile::link(c.target, inSandbox(c.link)));
        try {
            awaitTask(facade->sessionSendFiles(session, id, local.filePath(c.source), remote(c.destination), 0,
                                               false, false, false));
            // Either ending will do. What counts is that the folder outside stays as it was, and
            // the wait makes sure the job has finished before that is checked.
            EXPECT_TRUE(QTest::qWaitFor(
                [this, id] { return !eventsOf("job_error", id).empty() || !eventsOf("job_done", id).empty(); },
                kJobWaitMs));
        } catch (const std::exception&) {
            // refused at once
        }
        EXPECT_EQ(readFile(victim), "victim");
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{u"victim.txt"_qs});
    }
    // The upload over a planted temporary name still arrives, inside the sandbox.
    EXPECT_FALSE(eventsOf("job_done", 951).empty());
    EXPECT_EQ(readFile(inSandbox(u"up.txt"_qs)), "p");
    // Had the planted link itself been renamed to the final name, reading up.txt could still give
    // the right content, so the file type is checked too.
    EXPECT_FALSE(QFileInfo(inSandbox(u"up.txt"_qs)).isSymLink());
}

} // namespace
