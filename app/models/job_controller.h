#pragma once

#include "models/file_directory.h"
#include "models/file_transfer_constants.h"
#include "models/job_id.h"
#include "models/job_progress.h"
#include "models/job_result_listener.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class FileDialogs;
class QuorvaneImpl;

// The jobs of one file-transfer session: the table the job list shows, the core's job events
// applied to it, the conflict batches that the overwrite questions are asked and remembered by,
// and the interrupted job the core reports at connection time. UI thread only.
class JobController : public QObject {
    Q_OBJECT
public:
    using Event = nlohmann::ordered_json;
    using GetSessionID = std::function<QUuid()>;      // throws when the session is gone
    using GetDialogs = std::function<FileDialogs*()>; // null while the session closes

    JobController(QuorvaneImpl& facade, JobID& jobID, GetSessionID getSessionID, GetDialogs getDialogs,
                  JobTimings timings = {}, QObject* parent = nullptr);

    QUuid sessionId() const { return _getSessionID(); }
    FileDialogs* dialogs() const { return _getDialogs ? _getDialogs() : nullptr; }
    JobID& jobID() const { return _jobID; }
    JobResultListener<Event>& jobResultListener() { return _jobResultListener; }

    // In creation order; jobTableChanged follows every change.
    const QList<JobProgress>& jobTable() const { return _jobTable; }
    // The index of the row with that id, or -1.
    int getJob(std::int64_t id) const;
    // The job list deletes a row (and then cancels the job with cancelJob).
    void removeJob(std::int64_t id);

    // Each returns the new job's id.
    std::int64_t addTransferJob(const Entry& entry, bool isRemote);
    std::int64_t addDeleteFileJob(const Entry& entry, bool isRemote);
    std::int64_t addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount);

    // The totals of a job's folder, from a listing read for the job.
    void setJobTotals(std::int64_t id, std::int64_t totalSize, int fileCount);
    // A job the user declined to continue; unknown ids are ignored.
    void updateJobStatus(std::int64_t id, std::optional<int> fileNum = std::nullopt,
                         std::optional<JobState> state = std::nullopt);
    QCoro::Task<> cancelJob(std::int64_t id);
    void resumeJob(std::int64_t id);

    // Session events.
    void tryUpdateJobProgress(const Event& event);
    // True when both panes should be refreshed.
    QCoro::Task<bool> jobDone(Event event);
    void jobError(const Event& event);
    void updateFolderFiles(const Event& event);
    QCoro::Task<> loadLastJob(Event event);

    // Conflict batches: the jobs of one send action.
    void registerTransferConflictBatch(const QList<std::int64_t>& jobIds);
    void unregisterTransferConflictJob(std::int64_t id);
    bool hasTransferConflictJob(std::int64_t id) const { return transferConflictBatchId(id).has_value(); }
    std::optional<int> transferConflictBatchId(std::int64_t id) const;
    std::optional<int> rememberedBatchId() const { return _rememberedBatchId; }
    void rememberTransferConflictBatch(std::int64_t id, std::optional<bool> overrideConfirm);
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const;
    QCoro::Task<> cancelTransferConflictBatch(std::int64_t id);

signals:
    void jobTableChanged();

private:
    std::int64_t addJob(JobProgress job);
    // Takes the "result" of a job's end, when there is one.
    void readResult(JobProgress& job, const Event& event);
    void showOneWayTip(const QString& err);

    QuorvaneImpl& _facade;
    JobID& _jobID;
    GetSessionID _getSessionID;
    GetDialogs _getDialogs;
    JobTimings _timings;

    QList<JobProgress> _jobTable;
    JobResultListener<Event> _jobResultListener;
    int _nextConflictBatchId = 1;
    std::vector<std::pair<std::int64_t, int>> _conflictBatchOfJob; // job id -> batch, in insertion order
    std::optional<int> _rememberedBatchId;
    std::optional<bool> _rememberedOverrideConfirm;
    QElapsedTimer _lastOneWayTip; // started at construction: no tip in the session's first moments
};
