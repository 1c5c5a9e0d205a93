/*
 * Keeps the job table in step with the user's actions and the core's events. Adding a job draws an
 * id and appends a row; later events find that row by id, change it and emit jobTableChanged. Jobs
 * sent together share a conflict batch, so one remembered overwrite answer can serve them, and a
 * job leaves its batch when it ends or is cancelled. Calls to the core go through the facade with
 * the current session id, and coroutines that use the controller after a wait check first that it
 * still exists.
 */
#include "models/job_controller.h"

#include "models/event_fields.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/file_dialogs.h"
#include "qv_log.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;
using namespace event_fields;

// Stored as a row's err, this makes JobProgress::display show a finished transfer as cancelled
// instead of finished.
const QString kCancel = u"cancel"_qs;
const QString kSkipped = u"skipped"_qs;
const QString kOneWayTip = u"one-way-file-transfer-tip"_qs;

// Sizes from the peer: a negative one (or one that wrapped) is not known.
std::int64_t knownSize(std::int64_t size) {
    // A size of -1 becomes 0, which the status texts treat as unknown and leave out.
    return std::max<std::int64_t>(size, 0);
}

} // namespace

JobController::JobController(QuorvaneImpl& facade, JobID& jobID, GetSessionID getSessionID,
                             GetDialogs getDialogs, JobTimings timings, QObject* parent)
    : QObject(parent), _facade(facade), _jobID(jobID), _getSessionID(std::move(getSessionID)),
      _getDialogs(std::move(getDialogs)), _timings(timings), _jobResultListener(timings.resultTimeout) {
    _lastOneWayTip.start();
}

// --- the table -----------------------------------------------------------------------------------

int JobController::getJob(std::int64_t id) const {
    // Callers index the table with the result straight away; an index or row reference does not
    // outlive a change to the table.
    const auto it =
        std::find_if(_jobTable.begin(), _jobTable.end(), [id](const auto& job) { return job.id == id; });
    return it == _jobTable.end() ? -1 : int(it - _jobTable.begin());
}

// Only the row goes; the job's conflict batch and the core's job are left to cancelJob.
void JobController::removeJob(std::int64_t id) {
    const int index = getJob(id);
    if (index < 0) return;
    _jobTable.removeAt(index);
    emit jobTableChanged();
}

std::int64_t JobController::addJob(JobProgress job) {
    // Overwrites whatever id the caller's row had, so the id must be taken from the return value.
    job.id = _jobID.next();
    _jobTable.append(job);
    emit jobTableChanged();
    return job.id;
}

std::int64_t JobController::addTransferJob(const Entry& entry, bool isRemote) {
    JobProgress job;
    job.type = JobType::transfer;
    job.jobName = entry.path;
    job.totalSize = knownSize(entry.size);
    job.fileCount = entry.isFile() ? 1 : 0; // a folder's count comes with its totals
    job.isRemote = isRemote;
    job.state = JobState::inProgress;
    return addJob(std::move(job));
}

std::int64_t JobController::addDeleteFileJob(const Entry& entry, bool isRemote) {
    JobProgress job;
    job.type = JobType::deleteFile;
    job.jobName = entry.path;
    job.totalSize = knownSize(entry.size);
    job.isRemote = isRemote;
    return addJob(std::move(job));
}

std::int64_t JobController::addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount) {
    JobProgress job;
    job.type = JobType::deleteDir;
    job.jobName = entry.path;
    job.totalSize = knownSize(entry.size);
    job.isRemote = isRemote;
    // jobDone compares the reported entry number with this count to tell when the folder is
    // finished.
    job.fileCount = fileCount;
    return addJob(std::move(job));
}

void JobController::setJobTotals(std::int64_t id, std::int64_t totalSize, int fileCount) {
    const int index = getJob(id);
    if (index < 0) return;
    _jobTable[index].totalSize = knownSize(totalSize);
    _jobTable[index].fileCount = std::max(fileCount, 0);
    emit jobTableChanged();
}

// Without a state the row ends as an error, and without a file number the old one stays. The err
// text is "cancel" in either case, so passing JobState::done makes a transfer read as cancelled.
void JobController::updateJobStatus(std::int64_t id, std::optional<int> fileNum,
                                    std::optional<JobState> state) {
    const int index = getJob(id);
    if (index < 0) return;
    auto& job = _jobTable[index];
    job.progressReceived = true;
    if (fileNum) job.fileNum = *fileNum;
    job.err = kCancel;
    job.state = state.value_or(JobState::error);
    emit jobTableChanged();
}

QCoro::Task<> JobController::cancelJob(std::int64_t id) {
    // Done before the session id is fetched, which throws once the session is gone, so the batch
    // is released even then.
    unregisterTransferConflictJob(id);
    const QUuid sessionId = _getSessionID();
    co_await _facade.sessionCancelJob(sessionId, std::int32_t(id));
}

void JobController::resumeJob(std::int64_t id) {
    const int index = getJob(id);
    if (index < 0) {
        qvLog(u"jobId "_qs + QString::number(id) + u" is not exists"_qs);
        return;
    }
    auto& job = _jobTable[index];
    // The core's answer is not awaited: the row shows as running at once, and a failed call does
    // not set it back.
    detach(_facade.sessionResumeJob(_getSessionID(), std::int32_t(id), job.isRemote), u"resumeJob: "_qs);
    job.state = JobState::inProgress;
    emit jobTableChanged();
}

// --- session events ------------------------------------------------------------------------------

void JobController::tryUpdateJobProgress(const Event& event) {
    const auto id = intField(event, "id");
    const int index = id ? getJob(*id) : -1;
    // An unknown id is passed over silently, while an event with a missing or unreadable field is
    // logged below.
    if (id && index < 0) return; // not a job of this session
    const auto fileNum = intField(event, "file_num");
    const auto speed = parseDouble(anyText(event, "speed"));
    const auto finishedSize = intField(event, "finished_size");
    if (!id || !fileNum || !speed || !finishedSize) {
        qvLog(u"Failed to tryUpdateJobProgress, evt: "_qs + eventText(event));
        return;
    }
    auto& job = _jobTable[index];
    // The peer's number is 64 bits wide; clamping keeps the cast in range, so 5000000000 becomes
    // 2147483647 and -1 becomes 0.
    job.fileNum = int(std::clamp<std::int64_t>(*fileNum, 0, std::numeric_limits<int>::max()));
    // A speed that is infinite, not a number or negative shows as 0.
    job.speed = std::isfinite(*speed) && *speed > 0 ? *speed : 0;
    if (*finishedSize >= 0) job.finishedSize = *finishedSize; // else not known: the last figure stays
    job.progressReceived = true;
    emit jobTableChanged();
}

QCoro::Task<bool> JobController::jobDone(Event event) {
    // Comes before the row lookup, so that code waiting for a result is released even when the row
    // has been removed.
    if (_jobResultListener.isListening()) _jobResultListener.complete(event);
    const std::int64_t id = intField(event, "id").value_or(-1);
    const int index = getJob(id);
    if (index < 0) {
        unregisterTransferConflictJob(id);
        // A job without a row still asks for a refresh, since its files may have changed.
        co_return true;
    }
    auto& job = _jobTable[index];
    job.progressReceived = true;
    switch (job.type) {
    case JobType::deleteFile:
        job.state = JobState::done;
        break;
    case JobType::deleteDir: {
        const auto text = textField(event, "file_num");
        // A missing file number counts as entry 0; an unreadable one leaves the row's number and
        // state alone.
        const auto n = text ? parseInt(*text) : std::optional<std::int64_t>(0);
        if (n) {
            if (*n < job.fileNum) co_return true; // a late report of an earlier entry
            job.fileNum = int(*n);
            // Entry numbers start at 0: with a fileCount of 3, reports 0 and 1 leave the job open
            // and 2 finishes it. An empty folder, with a count of 0, is finished by its first
            // report.
            if (*n >= job.fileCount - 1) job.state = JobState::done;
        }
        break;
    }
    case JobType::transfer: {
        const auto fileNum = textField(event, "file_num");
        const auto speed = textField(event, "speed");
        // A missing field resets the figure to 0, while one that is present but unreadable keeps
        // the last figure.
        if (!fileNum) {
            job.fileNum = 0;
            job.speed = 0;
        } else if (const auto n = parseInt(*fileNum)) {
            job.fileNum = int(*n);
        }
        if (!speed) {
            job.speed = 0;
        } else if (const auto s = parseDouble(*speed)) {
            job.speed = *s;
        }
        job.state = JobState::done;
        readResult(job, event);
        break;
    }
    }
    // Read before the signal, because a connected slot may change the table and leave the job
    // reference dangling.
    const bool finished = job.state == JobState::done || job.state == JobState::error;
    const bool isDir = job.type == JobType::deleteDir;
    const bool isDone = job.state == JobState::done;
    emit jobTableChanged();
    if (finished) unregisterTransferConflictJob(id);
    // A folder deletion reports once per entry, so the panes are refreshed only when it is
    // finished; the other types ask for it on each report.
    co_return isDir ? isDone : true;
}

void JobController::jobError(const Event& event) {
    const QString err = anyText(event, "err");
    const auto id = parseInt(anyText(event, "id"));
    // Without a valid id no row can be blamed, so the event is only logged and no tip is shown.
    if (!id) {
        qvLog(u"Ignore job error with invalid id: "_qs + eventText(event));
        return;
    }
    const int index = getJob(*id);
    if (index < 0) {
        unregisterTransferConflictJob(*id);
    } else {
        auto& job = _jobTable[index];
        // The early return also skips the tip and the log line below.
        if (job.state == JobState::done && job.isCancelled()) return; // the user cancelled it
        job.state = JobState::error;
        job.err = err;
        job.progressReceived = true;
        const auto fileNum = parseInt(anyText(event, "file_num"));
        switch (job.type) {
        case JobType::transfer:
            if (fileNum) job.fileNum = int(*fileNum);
            readResult(job, event);
            // A skipped file arrives as an error but is no failure: the row becomes done, with its
            // finished size raised to the total.
            if (err == kSkipped) {
                job.state = JobState::done;
                job.finishedSize = job.totalSize;
            }
            break;
        case JobType::deleteDir:
            // Deletions wait on the listener for each result, so an error has to release them just
            // as a success does in jobDone.
            if (_jobResultListener.isListening()) _jobResultListener.complete(event);
            if (fileNum) job.fileNum = int(*fileNum);
            break;
        case JobType::deleteFile:
            if (_jobResultListener.isListening()) _jobResultListener.complete(event);
            break;
        }
        // The id is copied because the reference may not survive the slots of jobTableChanged.
        const auto jobId = job.id;
        const bool finished = job.state == JobState::done || job.state == JobState::error;
        emit jobTableChanged();
        if (finished) unregisterTransferConflictJob(jobId);
    }
    // Outside the row branch, so the tip also appears for a job that is no longer listed.
    if (err == kOneWayTip) showOneWayTip(err);
    qvLog(u"jobError "_qs + eventText(event));
}

// An unreadable result is logged and leaves the row's previous one in place. It does not throw, so
// the event's other fields still take effect.
void JobController::readResult(JobProgress& job, const Event& event) {
    const auto text = textField(event, "result");
    if (!text) return;
    try {
        job.result = JobResult::fromJsonText(*text);
    } catch (const std::exception&) {
        qvLog(u"Failed to read the result of job "_qs + QString::number(job.id) + u": "_qs +
              currentExceptionLogText());
        return;
    }
    if (!job.result.isComplete())
        qvLog(u"job "_qs + QString::number(job.id) + u" left out: "_qs + job.result.summary({}) + u": "_qs +
              logText(*text, kJobEventLogLength));
}

void JobController::showOneWayTip(const QString& err) {
    // Many files can fail for the same reason in a row; within the interval they raise no further
    // box.
    if (_lastOneWayTip.elapsed() <= _timings.oneWayTipInterval.count()) return;
    auto* sessionDialogs = dialogs();
    if (!sessionDialogs || !sessionDialogs->dialogManager()) return;
    // Restarted only once a dialog manager is at hand, so an error that could not be shown does
    // not use up the interval. It precedes the call, so a box that fails to open still counts.
    _lastOneWayTip.restart();
    // Fetching the session id may throw too; caught here, it cannot cut short the handling of the
    // error event.
    try {
        sessionDialogs->showMsgBox(_getSessionID(), u"custom-nocancel"_qs, u"Error"_qs, err);
    } catch (...) {
        qvLog(u"jobError: "_qs + currentExceptionLogText());
    }
}

void JobController::updateFolderFiles(const Event& event) {
    Json info;
    try {
        info = parseObjectText(event, "info");
    } catch (const std::exception&) {
        qvLog(u"Failed to updateFolderFiles: "_qs + currentExceptionLogText());
        return;
    }
    const auto id = info.find("id");
    // An info without an integer id gets -1 and changes no row; it is still logged below.
    const int index = id != info.end() && id->is_number_integer() ? getJob(id->get<std::int64_t>()) : -1;
    const auto entries = info.find("num_entries");
    const auto total = info.find("total_size");
    if (index >= 0 && entries != info.end() && entries->is_number_integer() && total != info.end() &&
        total->is_number()) {
        auto& job = _jobTable[index];
        // A count or total the peer gives out of range (negative, wrapped, not finite) is not known.
        const auto count = entries->get<std::int64_t>();
        job.fileCount = count >= 0 && count <= std::numeric_limits<int>::max() ? int(count) : 0;
        const double size = total->get<double>();
        // As a double the largest 64-bit value rounds up to 2^63, so the comparison must be
        // strict: with <= a size of exactly 2^63 would pass and overflow the cast.
        const bool fits = std::isfinite(size) && size >= 0 && size < double(std::numeric_limits<std::int64_t>::max());
        job.totalSize = fits ? std::int64_t(std::trunc(size)) : 0;
        emit jobTableChanged();
    }
    qvLog(u"update folder files: "_qs + eventText(info));
}

QCoro::Task<> JobController::loadLastJob(Event event) {
    qvLog(u"load last job: "_qs + eventText(event));
    // Throws on unreadable text; the exception reaches whoever awaits this task, before a job id
    // is taken or a batch registered.
    const Json value = parseObjectText(event, "value");
    const auto remote = QString::fromStdString(value.value("remote", std::string()));
    const auto to = QString::fromStdString(value.value("to", std::string()));
    const bool showHidden = value.value("show_hidden", false);
    const int fileNum = value.value("file_num", 0);
    const bool isRemote = value.value("is_remote", false);
    const auto savedId = value.find("id");
    // An automatic start needs the saved integer id. Without one the job gets a fresh id and is
    // listed as paused.
    const bool autoStart =
        value.value("auto_start", false) && savedId != value.end() && savedId->is_number_integer();
    const std::int64_t id = autoStart ? savedId->get<std::int64_t>() : _jobID.next();
    // Registered before the core hears of the job, so that an overwrite question about it already
    // finds a batch.
    registerTransferConflictBatch({id});
    // "remote" and "to" name the two sides; the core wants source, then destination.
    const QString source = isRemote ? remote : to;
    const QString destination = isRemote ? to : remote;
    const QUuid sessionId = _getSessionID();
    QPointer<JobController> self = this;
    auto& facade = _facade;
    co_await facade.sessionAddJob(sessionId, std::int32_t(id), source, destination, fileNum, showHidden,
                                  isRemote);
    // The controller may have gone with its session while the core was adding the job.
    if (!self) co_return;
    if (!autoStart) {
        // Listed once the core knows the job, so that its Resume finds it there.
        JobProgress job;
        job.type = JobType::transfer;
        job.jobName = isRemote ? remote : to;
        job.id = id;
        job.isRemote = isRemote;
        job.fileNum = fileNum;
        job.state = JobState::paused; // the user resumes it from the job list
        _jobTable.append(job);
        emit jobTableChanged();
        co_return;
    }
    // Reached only with autoStart: the job runs on under its saved id, and no row is added for it
    // here.
    co_await facade.sessionResumeJob(sessionId, std::int32_t(id), isRemote);
}

// --- conflict batches ------------------------------------------------------------------------------

void JobController::registerTransferConflictBatch(const QList<std::int64_t>& jobIds) {
    if (jobIds.isEmpty()) return;
    // Numbers only grow and are not reused, so an answer remembered for an old batch cannot match
    // a new one.
    const int batch = _nextConflictBatchId++;
    for (const auto id : jobIds) {
        const auto it = std::find_if(_conflictBatchOfJob.begin(), _conflictBatchOfJob.end(),
                                     [id](const auto& pair) { return pair.first == id; });
        // A job belongs to one batch at a time; registering it again moves it to the new one.
        if (it != _conflictBatchOfJob.end())
            it->second = batch;
        else
            _conflictBatchOfJob.emplace_back(id, batch);
    }
}

void JobController::unregisterTransferConflictJob(std::int64_t id) {
    const auto it = std::find_if(_conflictBatchOfJob.begin(), _conflictBatchOfJob.end(),
                                 [id](const auto& pair) { return pair.first == id; });
    if (it == _conflictBatchOfJob.end()) return;
    const int batch = it->second;
    _conflictBatchOfJob.erase(it);
    // The remembered answer lives as long as its batch has jobs: with 7 and 8 in one batch,
    // removing 7 keeps it and removing 8 forgets it.
    const bool batchLeft = std::any_of(_conflictBatchOfJob.begin(), _conflictBatchOfJob.end(),
                                       [batch](const auto& pair) { return pair.second == batch; });
    if (!batchLeft && _rememberedBatchId == batch) {
        _rememberedBatchId.reset();
        _rememberedOverrideConfirm.reset();
    }
}

std::optional<int> JobController::transferConflictBatchId(std::int64_t id) const {
    for (const auto& [job, batch] : _conflictBatchOfJob)
        if (job == id) return batch;
    return std::nullopt;
}

// Holds a single answer, so a new one replaces that of another batch. For a job outside a batch
// the stored id is empty, and the lookup below then matches nothing.
void JobController::rememberTransferConflictBatch(std::int64_t id, std::optional<bool> overrideConfirm) {
    _rememberedBatchId = transferConflictBatchId(id);
    _rememberedOverrideConfirm = overrideConfirm;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(std::optional<int> batchId) const {
    // The empty id is refused first, because two empty optionals compare equal and would hand out
    // an answer that belongs to no batch.
    if (!batchId || batchId != _rememberedBatchId) return std::nullopt;
    return _rememberedOverrideConfirm;
}

QCoro::Task<> JobController::cancelTransferConflictBatch(std::int64_t id) {
    QList<std::int64_t> affected;
    // The ids are gathered first and unregistered afterwards, since unregistering erases from the
    // list being walked.
    if (const auto batch = transferConflictBatchId(id)) {
        for (const auto& [job, jobBatch] : _conflictBatchOfJob)
            if (jobBatch == *batch) affected << job;
        for (const auto job : affected)
            unregisterTransferConflictJob(job);
    } else {
        // A job without a batch is cancelled alone.
        affected << id;
    }
    bool changed = false;
    for (auto& job : _jobTable) {
        // Finished rows keep their outcome, while rows that ended in an error turn into cancelled
        // ones.
        if (!affected.contains(job.id) || job.state == JobState::done) continue;
        job.state = JobState::done;
        job.err = kCancel;
        job.progressReceived = true;
        changed = true;
    }
    // The rows change before the core is asked, so the list shows the cancellation at once, with
    // one signal for the whole batch.
    if (changed) emit jobTableChanged();
    const QUuid sessionId = _getSessionID();
    QPointer<JobController> self = this;
    for (const auto job : affected) {
        // The session (and with it the core binding) may have closed meanwhile.
        if (!self) co_return;
        // Each call has its own try, so one failed cancel does not keep the rest of the batch
        // running.
        try {
            co_await self->_facade.sessionCancelJob(sessionId, std::int32_t(job));
        } catch (...) {
            qvLog(u"Failed to cancel transfer job "_qs + QString::number(job) + u" in conflict batch: "_qs +
                  currentExceptionLogText());
        }
    }
}
