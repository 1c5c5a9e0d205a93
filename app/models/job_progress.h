#pragma once

#include "common/translate.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

// One row of a session's job table, its states and the texts the job list shows.

enum class JobType { transfer, deleteFile, deleteDir };

enum class JobState { none, inProgress, done, error, paused };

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
