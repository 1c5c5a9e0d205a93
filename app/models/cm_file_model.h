#pragma once

#include "models/job_progress.h"
#include "models/platform_model.h"
#include "observable.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class FFI;

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

// One row of a client's file-transfer log.
struct CmFileLog {
    JobState state = JobState::none;
    std::int64_t id = 0;
    double speed = 0; // bytes moved between the last two speed samples
    std::int64_t finishedSize = 0;
    std::int64_t totalSize = 0;
    CmFileAction action = CmFileAction::none;
    QString fileName;
    QString err;
    std::int64_t lastTransferredSize = 0;

    bool operator==(const CmFileLog&) const = default;
    // The row's status text: "Skipped" for a skipped or cancelled job, else its state's text.
    QString display(const Translator& translator) const;
};

using CmFileLogTable = ObservableList<CmFileLog>;

// The connection manager's file-transfer log: one table per connection, filled from the core's
// "cm_file_transfer_log" reports; `currentJobTable` shows the selected client's.
class CmFileModel : public QObject {
    Q_OBJECT
public:
    // Speed is sampled at most once per this interval, for all jobs of a report together.
    static constexpr std::int64_t kSpeedSampleMs = 1000;

    explicit CmFileModel(FFI* parent = nullptr);

    void onFileTransferLog(const GlobalEvent& event);
    void updateCurrentClientId(int connId);

    // The selected client's rows; follows later changes of that table.
    const CmFileLogTable& currentJobTable() const { return _currentJobTable; }
    // The table of a connection, or nullptr before its tab was first selected.
    const CmFileLogTable* jobTable(int connId) const;

    // Replaces the stopwatch's reading (tests drive the sampling clock).
    std::function<std::int64_t()> elapsedMs;

private:
    void onFileTransfer(const std::string& text);
    void dealOneJob(const nlohmann::ordered_json& job, bool sample);
    void onFileRemove(const std::string& text);
    void onDirCreate(const std::string& text);
    void onRename(const std::string& text);
    void addUnread(int connId);
    bool isShownNow(int connId) const;
    CmFileLogTable* table(int connId);
    void refreshCurrent();
    std::int64_t readElapsed();

    QPointer<FFI> _parent;
    QHash<int, std::shared_ptr<CmFileLogTable>> _jobTables;
    std::shared_ptr<CmFileLogTable> _shown;
    QMetaObject::Connection _shownConnection;
    CmFileLogTable _currentJobTable;
    QElapsedTimer _speedStopwatch;
    bool _stopwatchStarted = false;
    std::int64_t _lastSampleMs = 0;
};
