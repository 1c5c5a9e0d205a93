/*
 * Keeps transfer jobs by session and id, runs each started one on a detached thread, and carries
 * out the small file actions within the call itself. A job is added first and then started, at
 * once for a send or later by a resume; when its thread ends, it takes the job out of the registry
 * again. One mutex guards the job map, the set of started jobs and their count. Failures inside a
 * file action become events on the session's stream, while a missing session fails the call that
 * needs it.
 */
#include "file_jobs.h"

#include "file_service.h"
#include "service_support.h"
#include "standin_log.h"
#include "transfer_job.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace standin {
namespace fs = std::filesystem;
namespace {

std::string text(std::int64_t value) {
    return std::to_string(value);
}

// The transfer jobs of every session, by session and id. Each running job has a thread of its
// own; the registry waits for them when the library goes away.
class JobRegistry {
public:
    ~JobRegistry() {
        std::unique_lock lock(_mutex);
        for (auto& [key, job] : _jobs)
            job->cancel();
        _idle.wait_for(lock, std::chrono::seconds(5), [this] { return _running == 0; });
    }

    // The replaced job may still be running. Its thread holds its own reference, so dropping it
    // from the map here does not destroy it in the middle of a copy.
    void add(std::shared_ptr<TransferJob> job) {
        std::lock_guard lock(_mutex);
        auto& slot = _jobs[{job->sessionId, job->id}];
        if (slot) slot->cancel(); // a job re-created under its id replaces the old one
        slot = std::move(job);
    }
    // Hands out a shared reference, so the job stays alive after the lock is gone even if it is
    // cancelled meanwhile.
    std::shared_ptr<TransferJob> find(const std::string& sessionId, std::int64_t id) {
        std::lock_guard lock(_mutex);
        const auto it = _jobs.find({sessionId, id});
        return it == _jobs.end() ? nullptr : it->second;
    }
    // An unknown id is ignored, since the job may just have finished. The job is told to stop with
    // the lock held, so its cancel must not call back into this registry.
    void cancel(const std::string& sessionId, std::int64_t id) {
        std::lock_guard lock(_mutex);
        const auto it = _jobs.find({sessionId, id});
        if (it == _jobs.end()) return;
        it->second->cancel();
        _jobs.erase(it);
    }
    // Interrupts every running transfer of the session; how many there were.
    int interrupt(const std::string& sessionId) {
        std::lock_guard lock(_mutex);
        int count = 0;
        for (auto it = _jobs.begin(); it != _jobs.end();) {
            // Jobs that were added but not started stay in the map and can still be resumed. An
            // interrupted one is taken out at once, so a later answer or cancel for its id finds
            // nothing.
            if (it->first.first == sessionId && _started.count(it->second.get())) {
                it->second->interrupt();
                ++count;
                it = _jobs.erase(it);
            } else {
                ++it;
            }
        }
        return count;
    }
    // Starts a job that is not running yet; false when it runs already.
    bool start(const std::shared_ptr<TransferJob>& job) {
        {
            std::lock_guard lock(_mutex);
            // The set is keyed by the job's address, not by its id, so a new job can start under
            // an id whose cancelled predecessor is still winding down.
            if (!_started.insert(job.get()).second) return false;
            ++_running;
        }
        // The lambda's copy of the pointer keeps the job alive until its address has left
        // _started, so no other job can appear there under the same address. The lock is taken
        // only after run, which may last long and needs the registry free for cancels and answers.
        // An exception leaving run would end the process.
        std::thread([this, job] {
            job->run();
            std::lock_guard lock(_mutex);
            // The entry may by now belong to a newer job with the same id, or be gone after a
            // cancel. Comparing the pointers keeps this thread from removing its successor.
            if (const auto it = _jobs.find({job->sessionId, job->id}); it != _jobs.end() && it->second == job)
                _jobs.erase(it);
            _started.erase(job.get());
            --_running;
            _idle.notify_all();
        }).detach();
        return true;
    }

private:
    std::mutex _mutex;
    std::condition_variable _idle;
    std::map<std::pair<std::string, std::int64_t>, std::shared_ptr<TransferJob>> _jobs;
    std::set<const TransferJob*> _started;
    int _running = 0;
};

JobRegistry& jobs() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new JobRegistry;
    return *instance;
}

// For calls that begin or continue work. The exception reaches the caller directly, because
// without a session there is no stream to answer on.
std::string liveSessionId(const Args& args) {
    const auto sessionId = argText(args, 0);
    if (!sessionLive(sessionId)) throw CoreFailure("session_not_found", "No session " + sessionId);
    return sessionId;
}

// Runs a file action and answers it with "job_done" or "job_error" of its id.
template <typename Action>
void answerAction(const std::string& sessionId, std::int64_t id, std::optional<std::int64_t> fileNum,
                  Action&& action) {
    // Whatever the outcome, the call itself returns normally and the listener learns the result
    // from the event. The second handler also covers file system exceptions, such as those from
    // the checks that take no error code.
    try {
        action();
        sendJobDone(sessionId, id, fileNum);
    } catch (const CoreFailure& failure) {
        sendJobError(sessionId, id, failure.message, fileNum);
    } catch (const std::exception& failure) {
        sendJobError(sessionId, id, failure.what(), fileNum);
    }
}

// Removes the folder tree below and at `folder` where it holds only folders; files stay.
bool removeEmptyTree(const fs::path& folder) {
    std::error_code error;
    bool empty = true;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error))
            empty = removeEmptyTree(entry.path()) && empty;
        else
            empty = false;
    }
    // The folder itself is removed only after its whole content went; an error while reading it
    // counts as not empty. A link to a folder counts as a file here, so nothing behind it is
    // touched.
    return empty && !error && fs::remove(folder, error);
}

} // namespace

int interruptTransfers(const std::string& sessionId) {
    return jobs().interrupt(sessionId);
}

void registerFileJobOperations() {
    serveCall("session_send_files", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        // The folder flag is read from the file itself; every send starts at its first file.
        auto job =
            std::make_shared<TransferJob>(sessionId, argInt(args, 1), argText(args, 2), argText(args, 3),
                                          argInt(args, 4), argBool(args, 5), argBool(args, 6));
        // Must come before the start. A short job could otherwise finish first, find no entry to
        // remove, and then be added as a dead job that stays in the map.
        jobs().add(job);
        jobs().start(job);
        return Json();
    });
    serveCall("session_add_job", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        // Only stored: nothing is copied until session_resume_job starts it.
        jobs().add(std::make_shared<TransferJob>(sessionId, argInt(args, 1), argText(args, 2),
                                                 argText(args, 3), argInt(args, 4), argBool(args, 5),
                                                 argBool(args, 6)));
        return Json();
    });
    serveCall("session_resume_job", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        const auto id = argInt(args, 1);
        const auto job = jobs().find(sessionId, id);
        if (!job) throw CoreFailure("not_found", "No job " + text(id));
        // The result is ignored on purpose of the call: resuming a job that already runs changes
        // nothing.
        jobs().start(job);
        return Json();
    });
    serveCall("session_cancel_job", [](const Args& args) {
        // Works without a live session, so a job can still be stopped after its session has
        // closed.
        jobs().cancel(argText(args, 0), argInt(args, 1));
        return Json();
    });
    serveCall("session_set_confirm_override_file", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto id = argInt(args, 1);
        const auto job = jobs().find(sessionId, id);
        const TransferJob::Answer answer{argBool(args, 3), argBool(args, 4)};
        // An answer can arrive after the job has ended or moved on; it is logged and does not fail
        // the call.
        if (!job || !job->answer(argInt(args, 2), answer))
            log("override answer for job " + text(id) + " dropped: nothing asked");
        return Json();
    });
    serveCall("session_create_dir", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        const auto id = argInt(args, 1);
        answerAction(sessionId, id, std::nullopt, [&] {
            const auto folder = sidePath(sessionId, argText(args, 2), argBool(args, 3));
            std::error_code error;
            // Missing parent folders are made too, and a folder that is already there counts as
            // success.
            fs::create_directories(folder.file, error);
            if (error || !fs::is_directory(folder.file))
                throw CoreFailure("write_failed", "Cannot create " + folder.shown);
        });
        return Json();
    });
    serveCall("session_rename_file", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        const auto id = argInt(args, 1);
        answerAction(sessionId, id, std::nullopt, [&] {
            const auto from = sidePath(sessionId, argText(args, 2), argBool(args, 4));
            if (from.isPeerRoot()) throw CoreFailure("invalid_path", "Cannot rename the drive");
            const auto to = from.renamed(sessionId, argText(args, 3));
            std::error_code error;
            // Looks at the entry itself and not through a link, so a link whose target is gone can
            // still be renamed, and one at the new name still counts as taken.
            if (!fs::exists(fs::symlink_status(from.file, error)))
                throw CoreFailure("not_found", "Not found: " + from.shown);
            // Needed because a rename on this platform replaces an existing file without asking.
            if (fs::exists(fs::symlink_status(to.file, error)))
                throw CoreFailure("exists", "Already exists: " + to.shown); // never replaced silently
            fs::rename(from.file, to.file, error);
            if (error)
                throw CoreFailure("write_failed", "Cannot rename " + from.shown + ": " + error.message());
        });
        return Json();
    });
    serveCall("session_remove_file", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        const auto id = argInt(args, 1);
        answerAction(sessionId, id, argInt(args, 3), [&] {
            const auto file = sidePath(sessionId, argText(args, 2), argBool(args, 4));
            std::error_code error;
            const auto status = fs::symlink_status(file.file, error);
            if (!fs::exists(status)) throw CoreFailure("not_found", "Not found: " + file.shown);
            // Removing would also take an empty folder, so folders are refused first. A link to a
            // folder is no folder here, and only the link goes.
            if (fs::is_directory(status)) throw CoreFailure("invalid_path", "Not a file: " + file.shown);
            if (!fs::remove(file.file, error) || error)
                throw CoreFailure("write_failed", "Cannot remove " + file.shown + ": " + error.message());
        });
        return Json();
    });
    serveCall("session_remove_all_empty_dirs", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
        const auto id = argInt(args, 1);
        answerAction(sessionId, id, std::nullopt, [&] {
            const auto folder = sidePath(sessionId, argText(args, 2), argBool(args, 3));
            if (folder.isPeerRoot()) throw CoreFailure("invalid_path", "Cannot remove the drive");
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(folder.file, error)))
                throw CoreFailure("not_found", "Folder not found: " + folder.shown);
            // Empty subfolders may already be gone when this answers with not_empty; they are not
            // put back.
            if (!removeEmptyTree(folder.file))
                throw CoreFailure("not_empty", "Folder not empty: " + folder.shown);
        });
        return Json();
    });
}

} // namespace standin
