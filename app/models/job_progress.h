#pragma once

#include "common/translate.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

// One row of a session's job table, its states and the texts the job list shows.

enum class JobType { transfer, deleteFile, deleteDir };

enum class JobState { none, inProgress, done, error, paused };

// An entry a folder job left out, by its path below the job's folder, and why.
struct JobEntryResult {
    QString path;
    QString reason;
};

// What a folder job left out, as the core reports it with the job's end (the "result" of "job_done"
// or "job_error"). The lists name the first entries only; the counts are complete.
struct JobResult {
    QList<JobEntryResult> failed;  // could not be copied
    QList<JobEntryResult> skipped; // left out on purpose: names this side cannot hold, links, special files
    std::int64_t failedCount = 0;
    std::int64_t skippedCount = 0;
    std::int64_t hiddenCount = 0; // hidden entries left out: the receiving pane does not show hidden files

    bool isComplete() const { return failedCount == 0 && skippedCount == 0 && hiddenCount == 0; }
    // "2 failed, 1 skipped, 3 hidden entries left out (hidden files are not shown there)", each part
    // translated; empty for a complete job.
    QString summary(const Translator& translator) const;
    // The core's JSON text. Lists are cut at kJobResultListLimit and counts are never below what is
    // listed; anything that is not such a record throws std::invalid_argument.
    static JobResult fromJsonText(const QString& text);
};

struct JobStateDisplay {
    // "Waiting", "Transfer file", "Finished", "Error" (translated); paused shows nothing.
    static QString display(JobState state, const Translator& translator);
};

struct JobProgress {
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool progressReceived = false; // the shown file number then counts from 1
    std::int64_t id = 0;           // also the core's act id of the job
    int fileNum = 0;               // index of the file the core reports as current or last done
    double speed = 0;              // bytes per second
    std::int64_t finishedSize = 0;
    std::int64_t totalSize = 0;
    int fileCount = 0;
    bool isRemote = false; // a transfer with isRemote is a download
    QString jobName;       // full path of the source item
    QString err;           // "cancel": cancelled by the user; "skipped": a skipped file
    JobResult result;      // what the job left out, from its end

    bool isCancelled() const { return err == u"cancel"; }
    // A finished row counts as complete, whatever the last progress report said.
    std::int64_t shownFinishedSize() const { return state == JobState::done ? totalSize : finishedSize; }

    QString display(const Translator& translator) const;
    QString percentText() const;
    QString getStatus(const Translator& translator) const;
    // " 1.50 MB/s" once a report arrived, else empty.
    QString speedText() const;
};

// A file transfer as the core reports it to the connection manager's transfer log.
struct TransferJobSerdeData {
    std::int64_t connId = 0;
    std::int64_t id = 0;
    QString dataSource;
    bool isRemote = false; // true: remote to local
    std::int64_t totalSize = 0;
    std::int64_t finishedSize = 0;
    std::int64_t transferred = 0;
    bool done = false;
    bool cancel = false;
    QString error;

    // Missing or null keys take their defaults; a key of another type throws std::invalid_argument.
    static TransferJobSerdeData fromJson(const nlohmann::ordered_json& map);
};
