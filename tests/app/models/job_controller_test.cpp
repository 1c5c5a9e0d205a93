// The job table's rules: events applied to rows, conflict batches, texts, ids and the result wait.
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "desktop/pages/file_transfer_dialogs.h"
#include "engine.h"
#include "job_session_fixture.h"
#include "window_context.h"
#include "window_ui.h"

namespace {

using Json = nlohmann::ordered_json;

// Rows are added by addRow and events are built by jobEvent and handed to the controller by hand,
// so a test decides which report arrives and in what order. The session opened by the fixture
// stays up behind it and takes the calls that cancelling or resuming makes.
class JobControllerTest : public JobSessionFixture {
protected:
    // A row as the pane actions make it, without a core job behind it.
    std::int64_t addRow(JobType type, int fileCount = 0, std::int64_t size = 100) {
        // The entry's size becomes the row's total size. The file count is used for a folder
        // deletion only, where it decides which report is the last one.
        const auto e = entry(u"/tmp/item"_qs, size);
        switch (type) {
        case JobType::transfer:
            return controller.addTransferJob(e, false);
        case JobType::deleteFile:
            return controller.addDeleteFileJob(e, true);
        case JobType::deleteDir:
            return controller.addDeleteDirJob(e, true, fileCount);
        }
        return 0;
    }
    // jobDone is a coroutine. This runs it to its end and passes on its answer, which says whether
    // the file lists should be refreshed.
    bool done(Json event) { return awaitTask(controller.jobDone(std::move(event))); }
    // Ids travel as text in these events, so 7 becomes "7". The extra fields are merged last and
    // would replace a name or id of the same key: jobEvent("job_done", 7, {{"file_num", "0"}})
    // gives name, id and file_num.
    static Json jobEvent(const char* name, std::int64_t id, Json fields = Json::object()) {
        Json event{{"name", name}, {"id", std::to_string(id)}};
        event.update(fields);
        return event;
    }
};

TEST_F(JobControllerTest, JobIdsComeFromTheCoreElseFromTheWindowCounter) {
    // Only the step between two ids is checked, because the core chooses where its numbering
    // starts.
    const auto first = jobID.next();
    EXPECT_EQ(jobID.next(), first + 1);
    LogCapture log;
    // One failing call is enough to move to the window's own counter, which begins at 1 and does
    // not go on from the core's last id.
    standin.failNext("main_get_common_sync", "core not ready");
    EXPECT_EQ(jobID.next(), 1);
    EXPECT_TRUE(log.contains(u"Failed to get transfer job id: "_qs));
    // Here the getter itself throws, before any call is made. next() has to catch that too, and
    // the answers 1 and 2 show that the fallback counter moves on.
    JobID notReady{[]() -> QuorvaneImpl& { throw std::logic_error("no core"); }};
    EXPECT_EQ(notReady.next(), 1);
    EXPECT_EQ(notReady.next(), 2);
}

TEST_F(JobControllerTest, FolderDeletionFinishesOnlyWithItsLastEntry) {
    struct Case {
        const char* name;
        int fileCount;
        std::vector<std::string> reports; // successive "file_num"
        JobState state;
        int fileNum;
        // The answer to the last report only. Earlier answers are overwritten in the loop below.
        bool lastAnswer;
    };
    // File numbers count from 0, so a folder of 3 files is done when number 2 is reported. An
    // empty folder is done by report 0 although its last index would be -1, so a plain comparison
    // with fileCount - 1 would miss it. In the stale case the late "1" must neither lower fileNum
    // from 2 nor take back the done state, and the unreadable "x" leaves fileNum at 1.
    const std::vector<Case> cases{
        {"no files", 0, {"0"}, JobState::done, 0, true},
        {"one file", 1, {"0"}, JobState::done, 0, true},
        {"three files, in order", 3, {"0", "1", "2"}, JobState::done, 2, true},
        {"not yet the last", 3, {"0", "1"}, JobState::none, 1, false},
        {"a stale report is ignored", 3, {"0", "2", "1"}, JobState::done, 2, true},
        {"a file number that is no number", 3, {"1", "x"}, JobState::none, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its own row to the same table, so rows are looked up by id and not by
        // position.
        const auto id = addRow(JobType::deleteDir, c.fileCount);
        bool answer = false;
        for (const auto& n : c.reports)
            answer = done(jobEvent("job_done", id, {{"file_num", n}}));
        EXPECT_EQ(row(id).state, c.state);
        EXPECT_EQ(row(id).fileNum, c.fileNum);
        EXPECT_EQ(answer, c.lastAnswer);
    }
    // A missing file number counts as the first entry.
    const auto id = addRow(JobType::deleteDir, 1);
    EXPECT_TRUE(done(jobEvent("job_done", id)));
    EXPECT_EQ(row(id).state, JobState::done);
}

TEST_F(JobControllerTest, TransferResultToleratesOddNumbers) {
    const auto id = addRow(JobType::transfer);
    // Both numbers arrive as text, and the speed may have a fraction.
    done(jobEvent("job_done", id, {{"file_num", "4"}, {"speed", "2048.5"}}));
    EXPECT_EQ(row(id).fileNum, 4);
    EXPECT_DOUBLE_EQ(row(id).speed, 2048.5);
    // Text that cannot be read as a number keeps the old value, so a garbled report does not wipe
    // out what the row already shows.
    done(jobEvent("job_done", id, {{"file_num", "many"}, {"speed", "fast"}})); // unchanged
    EXPECT_EQ(row(id).fileNum, 4);
    EXPECT_DOUBLE_EQ(row(id).speed, 2048.5);
    // This file number is a JSON number and the speed is absent. Both count as 0, unlike the
    // unreadable text above, which left 4 and 2048.5 in place.
    done(jobEvent("job_done", id, {{"file_num", 4}})); // not texts: both zero
    EXPECT_EQ(row(id).fileNum, 0);
    EXPECT_DOUBLE_EQ(row(id).speed, 0);
    EXPECT_EQ(row(id).state, JobState::done);
    EXPECT_TRUE(done(jobEvent("job_done", 123456))); // no such row: refresh all the same
}

TEST_F(JobControllerTest, ErrorsSkipsAndLateErrorsOfACancelledJob) {
    const auto skipped = addRow(JobType::transfer, 0, 500);
    // "skipped" arrives as an error but is an ordinary end. The row becomes done and shows all 500
    // bytes as finished although no progress was ever reported.
    controller.jobError(jobEvent("job_error", skipped, {{"err", "skipped"}, {"file_num", "0"}}));
    EXPECT_EQ(row(skipped).state, JobState::done);
    EXPECT_EQ(row(skipped).shownFinishedSize(), 500);
    EXPECT_TRUE(row(skipped).getStatus({}).startsWith(u"Skipped"_qs));

    const auto cancelled = addRow(JobType::transfer);
    // Cancelling works on the batch a job belongs to, so the job has to be registered before it
    // can be cancelled this way.
    controller.registerTransferConflictBatch({cancelled});
    awaitTask(controller.cancelTransferConflictBatch(cancelled));
    // The core may still report an error for a job that was just cancelled. That must not turn the
    // row into a failure: it stays done and goes on reading as cancelled.
    controller.jobError(jobEvent("job_error", cancelled, {{"err", "broken pipe"}}));
    EXPECT_EQ(row(cancelled).state, JobState::done);
    EXPECT_EQ(row(cancelled).display({}), u"Cancel"_qs);

    LogCapture log;
    // A copy of the table, so its size can be compared after the bad events below.
    const auto before = controller.jobTable();
    controller.jobError({{"name", "job_error"}, {"id", "abc"}, {"err", "x"}});
    EXPECT_TRUE(log.contains(u"Ignore job error with invalid id: "_qs));
    // The speed "x" is unreadable and the whole event is dropped with it. The readable file number
    // 1 is not taken either, which is why the row still has 0 at the end.
    controller.tryUpdateJobProgress(jobEvent("job_progress", skipped, {{"file_num", "1"}, {"speed", "x"}}));
    EXPECT_TRUE(log.contains(u"Failed to tryUpdateJobProgress, evt: "_qs));
    EXPECT_EQ(controller.jobTable().size(), before.size());
    EXPECT_EQ(row(skipped).fileNum, 0);

    const auto deleting = addRow(JobType::deleteFile);
    // The wait has to be started before the error is sent. The listener passes on an event that
    // arrives while it is listening, and here that is the error itself, so a failed deletion ends
    // the wait as a finished one does.
    auto wait = controller.jobResultListener().start();
    controller.jobError(jobEvent("job_error", deleting, {{"err", "denied"}}));
    EXPECT_EQ(awaitTask(std::move(wait)).value("err", ""), "denied");
    EXPECT_EQ(row(deleting).state, JobState::error);
}

TEST_F(JobControllerTest, ConflictBatchesRememberUntilTheirLastJobLeaves) {
    controller.registerTransferConflictBatch({});
    const auto a = addRow(JobType::transfer);
    const auto b = addRow(JobType::transfer);
    const auto c = addRow(JobType::transfer);
    controller.registerTransferConflictBatch({a, b});
    controller.registerTransferConflictBatch({c});
    EXPECT_EQ(controller.transferConflictBatchId(a), 1); // the empty list took no number
    EXPECT_EQ(controller.transferConflictBatchId(c), 2);

    // The answer is stored through any job of the batch but read back by batch number. nullopt
    // means that nothing is remembered for that batch.
    controller.rememberTransferConflictBatch(a, true);
    EXPECT_EQ(controller.transferConflictRememberOverrideConfirm(1), true);
    EXPECT_EQ(controller.transferConflictRememberOverrideConfirm(2), std::nullopt);
    EXPECT_EQ(controller.transferConflictRememberOverrideConfirm(std::nullopt), std::nullopt);
    // Jobs leave a batch by finishing or by failing. Here a finishes and b fails, and only when b
    // has left is the remembered answer dropped, so it cannot leak into later questions.
    done(jobEvent("job_done", a));
    EXPECT_EQ(controller.rememberedBatchId(), 1); // b still belongs to it
    controller.jobError(jobEvent("job_error", b, {{"err", "disk full"}}));
    EXPECT_EQ(controller.rememberedBatchId(), std::nullopt);
    EXPECT_EQ(controller.transferConflictRememberOverrideConfirm(1), std::nullopt);
    // The batch of c was registered separately and is untouched by the end of the first one.
    EXPECT_TRUE(controller.hasTransferConflictJob(c));
}

TEST_F(JobControllerTest, CancellingABatchCancelsEachJobEvenWhenOneFails) {
    const auto a = addRow(JobType::transfer);
    const auto b = addRow(JobType::transfer);
    const auto finished = addRow(JobType::transfer);
    // The finished job sits between the other two, so the cancel loop has to step over it and
    // still reach b.
    controller.registerTransferConflictBatch({a, finished, b});
    done(jobEvent("job_done", finished));
    // Connected after the rows were added and one was finished, so only the notices of the
    // cancellation are counted.
    int notices = 0;
    QObject::connect(&controller, &JobController::jobTableChanged, &window, [&notices] { ++notices; });

    LogCapture log;
    // The failure hits the first cancel call, which is the one for a. The row of a must still be
    // marked as cancelled and b must still be tried.
    standin.failNext("session_cancel_job", "gone");
    // Naming b cancels the whole batch, a included, and the table is announced once for the batch,
    // not once per job.
    awaitTask(controller.cancelTransferConflictBatch(b));
    EXPECT_EQ(notices, 1);
    for (const auto id : {a, b}) {
        EXPECT_EQ(row(id).state, JobState::done);
        EXPECT_EQ(row(id).err, u"cancel"_qs);
        EXPECT_FALSE(controller.hasTransferConflictJob(id));
    }
    // A job that ended before the cancellation keeps its plain result and is not relabelled as
    // cancelled.
    EXPECT_EQ(row(finished).err, QString());
    const auto calls = standin.callsOf("session_cancel_job");
    // Stops the test here when the number is wrong, since the next lines index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][1], a);
    EXPECT_EQ(calls[1][1], b);
    EXPECT_TRUE(
        log.contains(u"Failed to cancel transfer job "_qs + QString::number(a) + u" in conflict batch: "_qs));
}

TEST_F(JobControllerTest, LoadLastJobWithAutoStartButNoIdStaysPaused) {
    // A saved upload that asks for auto start but carries no id. Without an id there is no job the
    // core could resume, so the row has to wait as paused.
    const Json value{{"remote", "C:\\Users\\demo\\x"},
                     {"to", "/tmp/x"},
                     {"show_hidden", true},
                     {"file_num", 2},
                     {"is_remote", false},
                     {"auto_start", true}};
    // The record travels as JSON text inside the event and not as a nested object.
    awaitTask(controller.loadLastJob({{"name", "load_last_job"}, {"value", value.dump()}}));
    ASSERT_EQ(controller.jobTable().size(), 1);
    EXPECT_EQ(controller.jobTable()[0].state, JobState::paused);
    EXPECT_EQ(controller.jobTable()[0].jobName, u"/tmp/x"_qs);
    EXPECT_TRUE(standin.callsOf("session_resume_job").empty());
    const auto added = standin.callsOf("session_add_job");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][2], "/tmp/x"); // an upload's source is this computer's path
    EXPECT_EQ(added[0][5], true);

    LogCapture log;
    // An unknown id is logged and otherwise ignored.
    controller.resumeJob(987654);
    EXPECT_TRUE(log.contains(u"jobId 987654 is not exists"_qs));
}

TEST_F(JobControllerTest, DeclinedDeletionsAndFolderTotals) {
    const auto id = addRow(JobType::deleteDir, 5);
    // Without a state the row ends as an error at the given file number. With JobState::done, as
    // below, it ends as done, and the "cancel" in err is what tells a declined deletion from one
    // that was carried out.
    controller.updateJobStatus(id, 2);
    EXPECT_EQ(row(id).state, JobState::error);
    EXPECT_EQ(row(id).fileNum, 2);
    controller.updateJobStatus(id, 5, JobState::done);
    EXPECT_EQ(row(id).state, JobState::done);
    EXPECT_EQ(row(id).err, u"cancel"_qs);

    const auto folder = addRow(JobType::transfer);
    // The totals also come as JSON text, but the id inside them is a number and not a text. The
    // size may have a fraction, which is cut off: 1234.9 becomes 1234.
    controller.updateFolderFiles(
        {{"name", "update_folder_files"},
         {"info", Json{{"id", folder}, {"num_entries", 7}, {"total_size", 1234.9}}.dump()}});
    EXPECT_EQ(row(folder).fileCount, 7);
    EXPECT_EQ(row(folder).totalSize, 1234);
}

TEST_F(JobControllerTest, ResultListenerServesOneWaitAtATime) {
    // The task is kept without being awaited. It has already begun to listen, so the second start
    // on the next line finds the listener busy and is refused, and the first wait goes on.
    auto first = controller.jobResultListener().start();
    EXPECT_THROW(awaitTask(controller.jobResultListener().start()), std::runtime_error);
    try {
        // No event is sent, so the wait can only end through its own time limit, which reaches the
        // caller as an exception.
        awaitTask(std::move(first));
        ADD_FAILURE() << "no time-out";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Time out");
    }
    // A new wait can start only if the time-out has released the listener.
    auto second = controller.jobResultListener().start();
    done(jobEvent("job_done", 42)); // any job's result ends the wait
    EXPECT_EQ(awaitTask(std::move(second)).value("id", ""), "42");
    EXPECT_FALSE(controller.jobResultListener().isListening());
}

// The rows are plain values filled in by hand, so these texts need neither a session nor a core.
TEST(JobProgressTest, StatusTexts) {
    struct Case {
        const char* name;
        JobProgress job;
        QString status;
        QString percent;
    };
    // The received flag decides how the file number is shown. Once progress has come in, fileNum
    // is the index of the current file and is shown plus one, so index 3 of 10 reads 4/10. Before
    // that it is shown as it is, so 0 of 2 reads 0/2.
    auto make = [](JobType type, JobState state, int fileNum, int fileCount, std::int64_t finished,
                   std::int64_t total, bool received = true, QString err = {}) {
        JobProgress job;
        job.type = type;
        job.state = state;
        job.fileNum = fileNum;
        job.fileCount = fileCount;
        job.finishedSize = finished;
        job.totalSize = total;
        job.progressReceived = received;
        job.err = err;
        return job;
    };
    // Sizes are shown in binary units: mb * 3 / 2 is 1572864 bytes and reads 1.50 MB.
    const std::int64_t mb = 1024 * 1024;
    // The percentage is rounded, so 1.5 of 20 MB is 7.5 and shows as 8%. A done row shows 100% and
    // its full count even when finishedSize lags behind or the job was cancelled, and a total of 0
    // gives 0% without a division. The "Error" of a folder deletion has no comma after it, and the
    // texts are compared exactly.
    const std::vector<Case> cases{
        {"running download", make(JobType::transfer, JobState::inProgress, 3, 10, mb * 3 / 2, 20 * mb),
         u"4/10 files, 1.50 MB / 20.00 MB"_qs, u"8%"_qs},
        {"finished counts all", make(JobType::transfer, JobState::done, 3, 10, mb, 20 * mb),
         u"Finished, 10/10 files, 20.00 MB"_qs, u"100%"_qs},
        {"waiting transfer", make(JobType::transfer, JobState::none, 0, 2, 0, 0, false), u"0/2 files"_qs,
         u"0%"_qs},
        {"paused", make(JobType::transfer, JobState::paused, 1, 3, 0, 0, false), u"1/3 files"_qs, u"0%"_qs},
        {"cancelled transfer", make(JobType::transfer, JobState::done, 0, 1, 0, 10, true, u"cancel"_qs),
         u"Cancel, 1/1 files, 10 B"_qs, u"100%"_qs},
        {"folder deletion running", make(JobType::deleteDir, JobState::none, 1, 3, 0, 0), u"2/3 files"_qs,
         u"0%"_qs},
        {"folder deletion failed", make(JobType::deleteDir, JobState::error, 1, 3, 0, 2048),
         u"Error 2/3 files, 2.00 KB"_qs, u"0%"_qs},
        {"file deletion declined", make(JobType::deleteFile, JobState::error, 0, 0, 0, 5, true, u"cancel"_qs),
         u"Cancel"_qs, u"0%"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty translator is passed, so the texts come out untranslated.
        EXPECT_EQ(c.job.getStatus({}), c.status);
        EXPECT_EQ(c.job.percentText(), c.percent);
    }
    // A paused row has no text of its own, so even a translator that answers "x" to everything
    // adds nothing. The "Waiting" of the next check does go through the translator, which appends
    // the mark.
    EXPECT_EQ(JobStateDisplay::display(JobState::paused, [](const QString&) { return u"x"_qs; }), QString());
    EXPECT_EQ(JobStateDisplay::display(JobState::none, [](const QString& t) { return t + u"!"_qs; }),
              u"Waiting!"_qs);
}

TEST(TransferJobSerdeDataTest, ReadsTheRecordAndRefusesWrongTypes) {
    // The id is a text here and is read as 17. In the raw string the doubled backslash is a JSON
    // escape for a single one.
    const auto full = TransferJobSerdeData::fromJson(Json::parse(
        R"({"connId":3,"id":"17","dataSource":"C:\\a","isRemote":true,"totalSize":10,"finishedSize":4,)"
        R"("transferred":4,"done":false,"cancel":true,"error":"skipped"})"));
    EXPECT_EQ(full.connId, 3);
    EXPECT_EQ(full.id, 17);
    EXPECT_EQ(full.dataSource, u"C:\\a"_qs);
    EXPECT_TRUE(full.isRemote);
    EXPECT_TRUE(full.cancel);
    EXPECT_EQ(full.error, u"skipped"_qs);
    // An id that is no number counts as 0, and a null takes the default instead of being refused.
    EXPECT_EQ(TransferJobSerdeData::fromJson(Json::parse(R"({"id":"x1","done":null})")).id, 0);
    EXPECT_EQ(TransferJobSerdeData::fromJson(Json::parse(R"({"id":9})")).id, 9);
    // Only the id may be either text or number. A flag or a size of the wrong kind throws, so a
    // damaged record is not read as if it held defaults.
    EXPECT_THROW(TransferJobSerdeData::fromJson(Json::parse(R"({"done":"yes"})")), std::invalid_argument);
    EXPECT_THROW(TransferJobSerdeData::fromJson(Json::parse(R"({"totalSize":"10"})")), std::invalid_argument);
}

// The one-way error message, shown through the session's dialogs.
class OneWayTipTest : public JobSessionFixture {
protected:
    // The base comes first because it opens the session that tipController asks for. After that
    // the engine's view gets a size and is shown.
    void SetUp() override {
        JobSessionFixture::SetUp();
        engine.view()->resize(800, 600);
        engine.view()->show();
    }
    // The members below are each built from earlier ones, from the engine through the context and
    // the manager to the dialogs and the controller, so their order must stay.
    Engine engine{{}};
    WindowContext* context = new WindowContext(&engine);
    OverlayDialogManager* manager = context->ui()->dialogManager();
    FileTransferDialogs dialogs{manager};
    // A second controller beside the fixture's own, which is given no dialogs. The session's
    // events are not routed here, so it sees just what the test sends.
    JobController tipController{*facade, jobID, [this] { return session; }, [this] { return &dialogs; },
                                timings};
    // The manager finds a dialog by this tag. It is made from the same texts the message is shown
    // with, so a change to any of them has to be made here too.
    const QString tag =
        msgBoxTag(session, u"custom-nocancel"_qs, u"Error"_qs, u"one-way-file-transfer-tip"_qs, {});
    // No row with id 5 exists in this controller. The tip depends on the error text and not on the
    // row.
    const Json tip{{"name", "job_error"}, {"id", "5"}, {"err", "one-way-file-transfer-tip"}};
};

TEST_F(OneWayTipTest, ShownAtMostOncePerIntervalAndNotRightAtStart) {
    tipController.jobError(tip);
    EXPECT_FALSE(manager->existing(tag)); // too soon after the session started
    // The extra 100 ms make sure that the interval is really over.
    QTest::qWait(int(timings.oneWayTipInterval.count()) + 100);
    tipController.jobError(tip);
    EXPECT_TRUE(manager->existing(tag));
    // The open message has to go first, or the check after the next error would find the old one
    // and say nothing about a new one.
    manager->dismissAll();
    tipController.jobError(tip);
    EXPECT_FALSE(manager->existing(tag));
    QTest::qWait(int(timings.oneWayTipInterval.count()) + 100);
    tipController.jobError(tip);
    EXPECT_TRUE(manager->existing(tag));
}

} // namespace

namespace {

TEST_F(JobControllerTest, SizesFromThePeerOutOfRangeAreNotKnown) {
    // The negative size becomes 0 when the row is made, and with 0 the status leaves the size out
    // altogether.
    const auto wrapped = addRow(JobType::transfer, 0, -5); // a size that wrapped below zero
    EXPECT_EQ(row(wrapped).totalSize, 0);
    EXPECT_EQ(row(wrapped).getStatus({}), u"0/1 files"_qs); // a file counts as one, a size it has not

    const auto folder = addRow(JobType::transfer);
    // The second pair is too large: 2^40 does not fit a 32-bit int, and 1e30 is far beyond a
    // 64-bit integer, where converting a double is undefined in C++. Such values have to be
    // checked before the conversion. The count of the third pair is a valid 4, so the loop only
    // asks that counts are not negative.
    for (const auto& [entries, total] :
         {std::pair{Json(-3), Json(-1.0)}, std::pair{Json(1LL << 40), Json(1e30)},
          std::pair{Json(4), Json(-0.5)}}) {
        controller.updateFolderFiles(
            {{"name", "update_folder_files"},
             {"info", Json{{"id", folder}, {"num_entries", entries}, {"total_size", total}}.dump()}});
        EXPECT_GE(row(folder).fileCount, 0) << entries.dump();
        EXPECT_EQ(row(folder).totalSize, 0) << total.dump();
    }
    // Valid progress first, so that there is a finished size of 60 to keep. The negative size in
    // the next event is then ignored, while its negative speed becomes 0.
    controller.tryUpdateJobProgress(
        jobEvent("job_progress", folder, {{"file_num", "1"}, {"speed", "10"}, {"finished_size", "60"}}));
    controller.tryUpdateJobProgress(
        jobEvent("job_progress", folder, {{"file_num", "2"}, {"speed", "-1"}, {"finished_size", "-7"}}));
    EXPECT_EQ(row(folder).finishedSize, 60);
    EXPECT_EQ(row(folder).speed, 0);
}

TEST_F(JobControllerTest, AJobsEndCarriesWhatItLeftOut) {
    const auto finished = addRow(JobType::transfer);
    // What was left out comes as short lists with a separate count for each. Hidden entries are
    // only counted, so they have no paths.
    const Json leftOut{
        {"skipped", {{{"path", "a:b"}, {"why", "Invalid name"}}}}, {"skipped_count", 1}, {"hidden", 2}};
    done(jobEvent("job_done", finished, {{"file_num", "3"}, {"speed", "0"}, {"result", leftOut.dump()}}));
    EXPECT_EQ(row(finished).state, JobState::done);
    ASSERT_EQ(row(finished).result.skipped.size(), 1);
    EXPECT_EQ(row(finished).result.skipped[0].path, u"a:b"_qs);
    EXPECT_EQ(row(finished).result.hiddenCount, 2);

    const auto failed = addRow(JobType::transfer);
    // The totals have to be known before the error arrives, or the status could show neither the
    // 10 entries nor the 2.00 KB.
    controller.updateFolderFiles(
        {{"name", "update_folder_files"},
         {"info", Json{{"id", failed}, {"num_entries", 10}, {"total_size", 2048}}.dump()}});
    // One failure is listed but three are counted. The status and the log go by the count.
    const Json failures{{"failed", {{{"path", "sub/x"}, {"err", "Permission denied"}}}}, {"failed_count", 3}};
    QvLogCapture log;
    controller.jobError(
        jobEvent("job_error", failed,
                 {{"err", "Failed to copy 3 entries"}, {"file_num", "9"}, {"result", failures.dump()}}));
    EXPECT_EQ(row(failed).state, JobState::error);
    EXPECT_EQ(row(failed).result.failedCount, 3);
    // Of the 10 entries 3 failed, which leaves 7 as copied.
    EXPECT_EQ(row(failed).getStatus({}), u"Error, 7/10 files, 3 failed, 2.00 KB"_qs);
    EXPECT_TRUE(log.contains(u"left out: 3 failed"_qs));

    // A result that is no record leaves the row's result empty, and says so in the log.
    const auto odd = addRow(JobType::transfer);
    done(jobEvent("job_done", odd, {{"result", "[1, 2]"}}));
    EXPECT_TRUE(row(odd).result.isComplete());
    EXPECT_TRUE(log.contains(u"Failed to read the result of job "_qs));
}

TEST(JobResultTest, ReadsTheCoreRecordBoundedAndNeverPlainlyFinished) {
    // More entries than a result may list, while the count below claims a thousand times as many.
    Json many = Json::array();
    for (int i = 0; i < 150; ++i)
        many.push_back({{"path", "f" + std::to_string(i)}, {"err", "Input/output error"}});
    // The list is cut at the limit, but the count is kept in full, so the user still learns how
    // much went wrong.
    const auto bounded = JobResult::fromJsonText(
        QString::fromStdString(Json{{"failed", many}, {"failed_count", 150000}, {"hidden", 1}}.dump()));
    EXPECT_EQ(std::size_t(bounded.failed.size()), kJobResultListLimit);
    EXPECT_EQ(bounded.failedCount, 150000);
    EXPECT_EQ(bounded.failed.back().reason, u"Input/output error"_qs);

    // Counts never fall below what is listed, nor below zero.
    const auto low = JobResult::fromJsonText(QString::fromStdString(Json{
        {"skipped", {{{"path", "x"}, {"why", "Symbolic link not followed"}}}},
        {"skipped_count", -4},
        {"hidden", -2}}.dump()));
    // The -4 is raised to 1, the length of the list, and the -2 to 0.
    EXPECT_EQ(low.skippedCount, 1);
    EXPECT_EQ(low.hiddenCount, 0);

    // Text that is no JSON throws a parse error in nlohmann, which is not an invalid_argument, so
    // fromJsonText has to translate it. Callers then have one exception to catch for broken text
    // and for wrong kinds alike.
    for (const char* bad :
         {"not json", "[]", R"({"failed": 3})", R"({"failed": [1]})", R"({"hidden": "2"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(JobResult::fromJsonText(QString::fromUtf8(bad)), std::invalid_argument);
    }

    // A job that ended well still names what it left out. The skipped entry is not taken from the
    // 1/1, and a result with nothing left out adds no text.
    JobProgress job;
    job.state = JobState::done;
    job.fileCount = 1;
    job.totalSize = 6;
    job.result.hiddenCount = 3;
    job.result.skippedCount = 1;
    EXPECT_EQ(job.getStatus({}),
              u"Finished, 1/1 files, 1 skipped, 3 hidden entries left out (hidden files are "
              u"not shown there), 6 B"_qs);
    EXPECT_EQ(JobResult().summary({}), QString());
}

} // namespace
