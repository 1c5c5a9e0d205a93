// The connection manager's file-transfer log, fed the core's reports, with clients of the stand-in.
#include "models/cm_file_model.h"

#include "await_task.h"
#include "desktop/cm_window.h"
#include "engine.h"
#include "managed_window_fixture.h"
#include "models/model.h"
#include "models/server_model.h"
#include "test_wait.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Hands reports straight to the model and reads the rows back from the job table of a connection,
// so a test decides exactly what is reported and when.
class CmFileModelTest : public ManagedWindowTest {
protected:
    CmFileModel& startCm() {
        startCmService();
        return ffi->cmFileModel();
    }

    // The new client reaches the server model with a delay, so this polls until the id is listed
    // there. It returns the shared record from that list, whose unreadCount the model changes and
    // a test may set. After a timeout the result is null, which is why the caller asserts it
    // before use.
    std::shared_ptr<Client> addClient() {
        const int id = standin.addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true},
                                          {"is_file_transfer", true}});
        std::shared_ptr<Client> found;
        EXPECT_TRUE(eventually([this, id, &found] {
            for (const auto& client : ffi->serverModel().clients())
                if (client->id == id) found = client;
            return found != nullptr;
        }));
        return found;
    }

    // A report is an object with one key, the kind of report, whose value is the record as JSON
    // text and not as nested JSON; hence the dump(). The record may be one object or, as in the
    // speed test, an array of jobs.
    static void report(CmFileModel& model, const char* key, const Json& record) {
        model.onFileTransferLog(Json{{key, record.dump()}});
    }

    static Json job(int connId, int id, std::int64_t finished, std::int64_t total, Json extra = Json::object()) {
        Json record{{"connId", connId}, {"id", id},          {"dataSource", "/f" + std::to_string(id)},
                    {"isRemote", false}, {"totalSize", total}, {"finishedSize", finished}};
        // A {} in the table of cases becomes a null value, and update() throws for anything but an
        // object. Merging last lets extra replace a default such as isRemote.
        if (extra.is_object()) record.update(extra);
        return record;
    }

    // The connection must already have a job table, since the pointer is used unchecked. A missing
    // row throws, which ends the test as failed. Use the returned reference before the next
    // report, which may change the table.
    static const CmFileLog& row(const CmFileModel& model, int connId, std::int64_t id) {
        for (const auto& entry : model.jobTable(connId)->value())
            if (entry.id == id) return entry;
        throw std::runtime_error("no row");
    }
};

TEST_F(CmFileModelTest, TransferRowsTakeTheirStateFromEachReport) {
    auto& model = startCm();
    // Making connection 5 current is what gives it a job table; no client with that id has to
    // exist. A report for a connection without a table is only logged, as the last test shows for
    // 77.
    model.updateCurrentClientId(5);
    struct Case {
        Json extra;
        std::int64_t finished, total;
        JobState state;
        std::int64_t shownFinished;
        QString display;
    };
    // A cancelled job and one whose error text is "skipped" both end as done and show as skipped,
    // while "disk full" is a real error and keeps its 10 finished bytes.
    const std::vector<Case> cases{
        {{}, 120, 100, JobState::done, 100, u"Finished"_qs},  // clamped to the total
        {{}, 50, 100, JobState::inProgress, 50, u"Transfer file"_qs},
        {{{"cancel", true}}, 0, 100, JobState::done, 0, u"Skipped"_qs},
        {{{"error", "skipped"}}, 0, 100, JobState::done, 0, u"Skipped"_qs},
        {{{"error", "disk full"}}, 10, 100, JobState::error, 10, u"Error"_qs},
        {{}, 0, 100, JobState::none, 0, u"Waiting"_qs}, // no progress and no outcome
    };
    // Returning the text unchanged makes display() yield the untranslated words, so the result
    // does not depend on a language.
    const Translator identity = [](const QString& text) { return text; };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // Ids run from 1, one per case, so each report adds a row and the table ends with six.
        report(model, "transfer", job(5, int(i) + 1, c.finished, c.total, c.extra));
        const auto& entry = row(model, 5, std::int64_t(i) + 1);
        EXPECT_EQ(entry.state, c.state);
        EXPECT_EQ(entry.finishedSize, c.shownFinished);
        EXPECT_EQ(entry.display(identity), c.display);
        EXPECT_EQ(entry.action, CmFileAction::localToRemote);
    }
    // A later report updates its row in place.
    report(model, "transfer", job(5, 2, 100, 100, {{"isRemote", true}}));
    // Job 2 stood at 50 of 100. The second report completes it and flips its direction, and the
    // count stays at six because connection and id matched a listed row.
    EXPECT_EQ(model.jobTable(5)->size(), qsizetype(cases.size()));
    EXPECT_EQ(row(model, 5, 2).state, JobState::done);
    EXPECT_EQ(row(model, 5, 2).action, CmFileAction::remoteToLocal);
    // The table of the current client may follow the one of the connection with a delay, so it is
    // polled and not read at once.
    ASSERT_TRUE(eventually([&model, &cases] { return model.currentJobTable().size() == qsizetype(cases.size()); }));
}

TEST_F(CmFileModelTest, SpeedIsSampledAtMostOncePerSecondForAllJobsOfAReport) {
    auto& model = startCm();
    model.updateCurrentClientId(5);
    std::int64_t now = 0;
    // Replaces the model's clock with a variable, so the steps fall on exact milliseconds without
    // any waiting.
    model.elapsedMs = [&now] { return now; };
    const auto transferred = [](int id, std::int64_t bytes) {
        return job(5, id, bytes, 10000, {{"transferred", bytes}});
    };
    struct Step {
        std::int64_t at;
        std::int64_t bytes;
        double speed;
    };
    // The first report starts the stopwatch and samples nothing; 400 ms later nothing changes either.
    const std::vector<Step> steps{{0, 100, 0}, {999, 300, 0}, {1000, 600, 600}, {1400, 900, 600}, {2000, 1100, 500}};
    // At 1000 ms the speed is 600 - 0 bytes over one second, so the 100 of the first report did
    // not become the base. The reports at 999 and 1400 ms come too early and leave both speed and
    // base alone. At 2000 ms it is 1100 - 600 = 500.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        now = step.at;
        // Both jobs come in one report and share the stopwatch. If sampling the first job
        // restarted it at once, the second would miss its turn; its doubled bytes must show as
        // doubled speed.
        report(model, "transfer", Json::array({transferred(1, step.bytes), transferred(2, step.bytes * 2)}));
        EXPECT_EQ(row(model, 5, 1).speed, step.speed);
        EXPECT_EQ(row(model, 5, 2).speed, step.speed * 2);
    }
}

TEST_F(CmFileModelTest, RemovingAFolderFoldsTheRemovalsInsideItAndTheirUnreadCount) {
    auto& model = startCm();
    const auto client = addClient();
    ASSERT_TRUE(client);
    const int id = client->id;
    model.updateCurrentClientId(id);
    // The removals all carry id 9 and still get a row each, so unlike transfers they are not
    // matched by id.
    const auto remove = [&model, id](const char* path, bool dir) {
        report(model, "remove", Json{{"connId", id}, {"id", 9}, {"path", path}, {"dir", dir}});
    };
    remove("/d/a.txt", false);
    remove("/d/sub/b.txt", false);
    remove("/dx/c.txt", false); // a sibling whose name starts alike stays
    EXPECT_EQ(client->unreadCount.value(), 3);
    // Takes out the two rows below /d, at whatever depth, and appends its own, which is why
    // /dx/c.txt now comes first.
    remove("/d", true);
    QStringList names;
    for (const auto& entry : model.jobTable(id)->value()) names << entry.fileName;
    EXPECT_EQ(names, (QStringList{u"/dx/c.txt"_qs, u"/d"_qs}));
    EXPECT_EQ(client->unreadCount.value(), 2); // 3 - 2 + 1

    // The same folding with backslashes as separators: the table grows from two rows to four, then
    // loses two and gains one.
    remove("C:\\e\\1", false);
    remove("C:\\e\\2", false);
    client->unreadCount.set(1);
    remove("C:\\e", true);
    EXPECT_EQ(model.jobTable(id)->size(), 3);
    EXPECT_EQ(client->unreadCount.value(), 2); // fewer unread than folded: nothing taken off, 1 added
}

TEST_F(CmFileModelTest, RenamesFoldersAndBadReportsAreLoggedAsTheyCome) {
    auto& model = startCm();
    model.updateCurrentClientId(5);
    // A rename report brings no id, so its row has id 0, and the shown name joins the old path and
    // the new name.
    report(model, "rename", Json{{"connId", 5}, {"path", "/a/notes.txt"}, {"newName", "old.txt"}});
    report(model, "create_dir", Json{{"connId", 5}, {"id", 4}, {"path", "/a/new"}});
    ASSERT_EQ(model.jobTable(5)->size(), 2);
    const auto rename = model.jobTable(5)->at(0);
    EXPECT_EQ(rename.fileName, u"/a/notes.txt -> old.txt"_qs);
    EXPECT_EQ(rename.id, 0);
    EXPECT_EQ(rename.state, JobState::done);
    EXPECT_EQ(rename.action, CmFileAction::rename);
    EXPECT_EQ(model.jobTable(5)->at(1).action, CmFileAction::createDir);

    // Three kinds of bad input follow: a field of the wrong type, a connection without a table,
    // and text that is not JSON. Each must end in the log and not in an exception that reaches the
    // caller.
    report(model, "remove", Json{{"connId", 5}, {"path", "/x"}, {"dir", "yes"}});
    EXPECT_TRUE(log.contains(u"\"dir\" has the wrong type"_qs));
    report(model, "rename", Json{{"connId", 77}, {"path", "/x"}});
    EXPECT_TRUE(log.contains(u"jobTable should not be null"_qs));
    model.onFileTransferLog(Json{{"transfer", "{not json"}});
    EXPECT_TRUE(log.contains(u"onFileTransferLog: "_qs));
    // None of the bad reports left a row behind, and being reported on did not create a table for
    // 77.
    EXPECT_EQ(model.jobTable(5)->size(), 2);
    EXPECT_EQ(model.jobTable(77), nullptr);
}

} // namespace
