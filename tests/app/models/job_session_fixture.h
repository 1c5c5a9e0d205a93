#pragma once

// A file-transfer session with the stand-in's simulated peer, its events routed to a JobController
// as the file model routes them. Overwrite questions are kept for the test to answer.
#include "await_task.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/job_controller.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

// An upper limit and not a delay: the waits return as soon as their condition holds.
inline constexpr int kJobWaitMs = 20000;

// Keeps every qvLog line while it lives.
class LogCapture {
public:
    // The sink holds its own share of the lines and not a pointer to this object, so a log call
    // still running while the capture is destroyed writes into live memory.
    LogCapture() {
        _previous = setQvLogSink([lines = _lines](QvLogLevel, const QString& line) {
            std::lock_guard lock(lines->mutex);
            lines->all << line;
        });
    }
    // Puts back the sink found at the start, so nested captures have to end in reverse order.
    ~LogCapture() { setQvLogSink(_previous); }
    bool contains(const QString& part) const {
        std::lock_guard lock(_lines->mutex);
        return std::any_of(_lines->all.begin(), _lines->all.end(),
                           [&part](const QString& line) { return line.contains(part); });
    }

private:
    struct Lines {
        std::mutex mutex;
        QStringList all;
    };
    std::shared_ptr<Lines> _lines = std::make_shared<Lines>();
    QvLogSink _previous;
};

class JobSessionFixture : public ::testing::Test {
protected:
    using Event = JobController::Event;

    void SetUp() override {
        // Calls recorded by an earlier test would otherwise be counted by callsOf.
        standin.clearRecordedCalls();
        ASSERT_EQ(facade->sessionAddSync(session, peerId, true, false, false, false, false, "", false, "",
                                         false, std::nullopt),
                  QString());
        // The slot is connected before listen() is called, so that the first items, peer_info
        // among them, are not missed.
        stream = facade->sessionStart(session, peerId);
        QObject::connect(stream.get(), &EventToUIStream::item, &window,
                         [this](const EventToUI& item) { onItem(item); });
        stream->listen();
        ASSERT_TRUE(QTest::qWaitFor([this] { return peerInfo; }, kJobWaitMs));
        sandbox =
            QString::fromLocal8Bit(qgetenv("QUORVANE_STANDIN_HOME")) + u"/peers/"_qs + peerId + u"/files"_qs;
        // Every test starts with an empty peer: what an earlier one left would raise questions.
        QDir(sandbox + u"/Users"_qs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(sandbox + u"/Users/demo"_qs));
        ASSERT_TRUE(local.isValid());
    }
    void TearDown() override {
        // Clears a rate that a test may have set, so the next one does not run slowed down.
        standin.setFlag("file_transfer_rate", nullptr);
        awaitTask(facade->sessionClose(session));
    }

    void onItem(const EventToUI& item) {
        const auto* text = std::get_if<EventToUI::Event>(&item.value);
        if (!text) return;
        // Parsing without exceptions turns bad text into a value that is no object, which the next
        // line drops.
        const auto event = Event::parse(text->text.toStdString(), nullptr, false);
        if (!event.is_object()) return;
        const auto name = event.value("name", std::string());
        if (name == "peer_info") peerInfo = true;
        events.push_back(event);
        if (name == "job_progress") controller.tryUpdateJobProgress(event);
        if (name == "job_error") controller.jobError(event);
        if (name == "update_folder_files") controller.updateFolderFiles(event);
        if (name == "override_file_confirm") questions.push_back(event);
        // Recording the end may suspend, so a test that has seen the job_done event should still
        // wait for the row or for refreshes.
        if (name == "job_done") detach(recordDone(event), u"jobDone: "_qs);
    }
    // The event is taken by value because the coroutine may outlive the caller's local variable.
    QCoro::Task<> recordDone(Event event) {
        const bool refresh = co_await controller.jobDone(event);
        if (refresh) ++refreshes;
    }

    // The events of that name (and job id, when given) so far.
    std::vector<Event> eventsOf(const char* name, std::optional<std::int64_t> id = std::nullopt) const {
        std::vector<Event> out;
        // The id is compared as text. An event without one counts as having an empty id and does
        // not match when an id is asked for.
        for (const auto& event : events)
            if (event.value("name", "") == name && (!id || event.value("id", "") == std::to_string(*id)))
                out.push_back(event);
        return out;
    }
    bool waitForEvent(const char* name, std::int64_t id) {
        return QTest::qWaitFor([this, name, id] { return !eventsOf(name, id).empty(); }, kJobWaitMs);
    }
    // The id must be in the table. The reference points into it, so call this again after an event
    // instead of keeping the result.
    const JobProgress& row(std::int64_t id) const { return controller.jobTable().at(controller.getJob(id)); }
    bool waitForState(std::int64_t id, JobState state) {
        return QTest::qWaitFor([this, id, state] { return row(id).state == state; }, kJobWaitMs);
    }

    // A failed open ends this helper only, and the calling test goes on.
    static void writeFile(const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A missing file and an empty one both give an empty array.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static Entry entry(const QString& path, std::int64_t size, bool folder = false) {
        Entry e;
        e.path = path;
        e.size = size;
        e.entryType = folder ? 0 : 4;
        e.name = QFileInfo(path).fileName();
        return e;
    }
    // The peer's path of a file in its home folder, and where the stand-in keeps it.
    static QString remote(const QString& name) { return u"C:\\Users\\demo\\"_qs + name; }
    // The local side of remote(): for "a.txt" the peer's C:\Users\demo\a.txt is Users/demo/a.txt
    // in the sandbox.
    QString inSandbox(const QString& name) const { return sandbox + u"/Users/demo/"_qs + name; }

    // The core has to stay above the facade, which is built from its lookup, and the facade above
    // the controller, which refers to it.
    StandinCore core;
    StandinControl standin;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade = std::make_unique<QuorvaneImpl>(core.lookup(), &window);
    const QUuid session = QUuid::createUuid();
    const QString peerId = u"100000001"_qs;
    JobID jobID{[this]() -> QuorvaneImpl& { return *facade; }};
    JobTimings timings{std::chrono::milliseconds(300), std::chrono::milliseconds(200)};
    // The dialogs getter answers null, so this controller has nowhere to show messages.
    JobController controller{*facade, jobID, [this] { return session; }, [] { return nullptr; }, timings};
    std::unique_ptr<EventToUIStream> stream;
    QString sandbox;
    QTemporaryDir local;
    bool peerInfo = false;
    std::vector<Event> events;
    std::vector<Event> questions;
    int refreshes = 0;
};
