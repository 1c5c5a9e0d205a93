#include "file_jobs.h"

#include "file_service.h"
#include "service_support.h"
#include "session_service.h"
#include "standin_config.h"
#include "standin_log.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 1024 * 1024; // large reads keep a big file near the speed of a plain copy
constexpr std::size_t kPacedChunk = 64 * 1024; // a slowed-down copy still reports progress often
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr const char* kPartSuffix = ".part~";

std::string text(std::int64_t value) {
    return std::to_string(value);
}

bool isHidden(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

bool sessionLive(const std::string& sessionId) {
    const auto session = sessions().find(sessionId);
    return session && !session->isClosed();
}

void sendJobError(const std::string& sessionId, std::int64_t id, const std::string& err,
                  std::optional<std::int64_t> fileNum = std::nullopt) {
    Json event{{"name", "job_error"}, {"id", text(id)}, {"err", err}};
    if (fileNum) event["file_num"] = text(*fileNum);
    sendSessionEvent(sessionId, event);
}

void sendJobDone(const std::string& sessionId, std::int64_t id, std::optional<std::int64_t> fileNum,
                 double speed = 0) {
    Json event{{"name", "job_done"}, {"id", text(id)}};
    if (fileNum) event["file_num"] = text(*fileNum);
    event["speed"] = std::to_string(speed);
    sendSessionEvent(sessionId, event);
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(kChunk), y(kChunk);
    while (left && right) {
        left.read(x.data(), std::streamsize(x.size()));
        right.read(y.data(), std::streamsize(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

// One transfer: the source item and where it goes, from file `fileNum` of its list on.
class TransferJob {
public:
    struct Answer {
        bool needOverride = false;
        bool remember = false;
    };

    TransferJob(std::string sessionId, std::int64_t id, std::string path, std::string to,
                std::int64_t fileNum, bool includeHidden, bool isRemote)
        : sessionId(std::move(sessionId)), id(id), path(std::move(path)), to(std::move(to)), fileNum(fileNum),
          includeHidden(includeHidden), isRemote(isRemote) {}

    const std::string sessionId;
    const std::int64_t id;
    const std::string path;
    const std::string to;
    const std::int64_t fileNum;
    const bool includeHidden;
    const bool isRemote; // the source is the peer

    void cancel() {
        std::lock_guard lock(_mutex);
        _cancelled = true;
        _wake.notify_all();
    }
    // Stops the job as a dropped connection would: the file being copied is not kept, and the
    // session reports the job as interrupted at the file it had reached.
    void interrupt() {
        std::lock_guard lock(_mutex);
        _interrupted = true;
        _cancelled = true;
        _wake.notify_all();
    }
    bool isCancelled() const {
        std::lock_guard lock(_mutex);
        return _cancelled || !sessionLive(sessionId);
    }
    // An answer for the question about file `file`; false when no such question waits.
    bool answer(std::int64_t file, Answer answer) {
        std::lock_guard lock(_mutex);
        if (_asking != file) return false;
        _answer = answer;
        _asking.reset();
        _wake.notify_all();
        return true;
    }

    void run();

private:
    struct Item {
        SidePath source;
        std::vector<std::string> relative; // below the job's destination
        std::uintmax_t size = 0;
    };

    std::vector<Item> listItems(const SidePath& source) const;
    void collect(const SidePath& folder, std::vector<std::string> relative, std::vector<Item>& out) const;
    SidePath destinationOf(const SidePath& root, const Item& item) const;
    // Whether to replace an existing target (asked unless remembered); throws Cancelled.
    bool confirmOverride(std::int64_t file, const SidePath& source, const SidePath& target);
    void copy(const Item& item, const SidePath& target, std::int64_t file, std::uintmax_t& done);
    void pace(std::uintmax_t done);
    void reportInterrupted(std::int64_t file) const;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _cancelled = false;
    bool _interrupted = false;
    std::optional<std::int64_t> _asking;
    std::optional<Answer> _answer;
    std::optional<bool> _remembered;
    Clock::time_point _started = Clock::now();
    Clock::time_point _lastProgress;
    std::vector<char> _buffer; // used by the job's own thread only
};

struct Cancelled {};

std::vector<TransferJob::Item> TransferJob::listItems(const SidePath& source) const {
    std::error_code error;
    const auto status = fs::symlink_status(source.file, error);
    if (error || !fs::exists(status))
        throw CoreFailure("not_found", "No such file or folder: " + source.shown);
    std::vector<Item> items;
    if (fs::is_directory(fs::status(source.file, error))) {
        collect(source, {}, items);
    } else {
        items.push_back({source, {}, fs::file_size(source.file, error)});
        if (error) throw CoreFailure("read_failed", "Cannot read " + source.shown + ": " + error.message());
    }
    return items;
}

void TransferJob::collect(const SidePath& folder, std::vector<std::string> relative,
                          std::vector<Item>& out) const {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.file, error))
        names.push_back(entry.path().filename().string());
    if (error) throw CoreFailure("read_failed", "Cannot read " + folder.shown + ": " + error.message());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (!includeHidden && isHidden(name)) continue;
        const auto child = folder.child(sessionId, name); // refuses a link out of the sandbox
        auto childRelative = relative;
        childRelative.push_back(name);
        if (fs::is_symlink(child.file, error) && fs::is_directory(child.file, error)) continue; // no loops
        if (fs::is_directory(child.file, error))
            collect(child, childRelative, out);
        else if (fs::is_regular_file(child.file, error))
            out.push_back({child, childRelative, fs::file_size(child.file, error)});
    }
}

SidePath TransferJob::destinationOf(const SidePath& root, const Item& item) const {
    auto target = root;
    for (const auto& name : item.relative)
        target = target.child(sessionId, name);
    return target;
}

bool TransferJob::confirmOverride(std::int64_t file, const SidePath& source, const SidePath& target) {
    if (_remembered) return *_remembered;
    {
        std::lock_guard lock(_mutex);
        _asking = file;
        _answer.reset();
    }
    sendSessionEvent(sessionId, {{"name", "override_file_confirm"},
                                 {"id", text(id)},
                                 {"file_num", text(file)},
                                 {"read_path", target.shown},
                                 {"is_upload", isRemote ? "false" : "true"},
                                 {"is_identical", sameContent(source.file, target.file) ? "true" : "false"}});
    std::unique_lock lock(_mutex);
    while (!_answer) {
        if (_cancelled) throw Cancelled{};
        _wake.wait_for(lock, kPollPeriod);
        lock.unlock();
        const bool live = sessionLive(sessionId);
        lock.lock();
        if (!live) throw Cancelled{};
    }
    const auto answer = *std::exchange(_answer, std::nullopt);
    if (answer.remember) _remembered = answer.needOverride;
    return answer.needOverride;
}

void TransferJob::pace(std::uintmax_t done) {
    const auto rate = config::value("file_transfer_rate");
    if (!rate.is_number() || rate.get<double>() <= 0) return;
    const auto due = _started + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(double(done) / rate.get<double>()));
    std::unique_lock lock(_mutex);
    _wake.wait_until(lock, due, [this] { return _cancelled; });
}

// The temporary file of a copy: created exclusively, without following links, in the target's
// folder (held open so that a folder swapped after the check changes nothing), and renamed into
// place only when this process created it.
class PartFile {
public:
    explicit PartFile(const SidePath& target) : _name(target.file.filename().string() + kPartSuffix) {
        _folder = ::open(target.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (_folder < 0) throw CoreFailure("write_failed", "Cannot write " + target.shown);
        if (target.isRemote && !target.holdsFolder(fs::path("/proc/self/fd") / std::to_string(_folder)))
            throw CoreFailure("invalid_path", "Path outside the shared folder");
        _fd = create();
        if (_fd < 0 && errno == EEXIST && ::unlinkat(_folder, _name.c_str(), 0) == 0) _fd = create(); // left over
        if (_fd < 0) throw CoreFailure("write_failed", "Cannot write " + target.shown);
    }
    ~PartFile() {
        if (_fd >= 0) ::close(_fd);
        if (!_renamed) ::unlinkat(_folder, _name.c_str(), 0);
        ::close(_folder);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            const auto written = ::write(_fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            size -= std::size_t(written);
        }
        return true;
    }
    // Gives the file the modification time of `source`, closes it and renames it to the target's
    // name in the same folder; false on failure.
    bool commit(const fs::path& source, const std::string& targetName) {
        struct stat status {};
        if (::stat(source.c_str(), &status) == 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
            ::futimens(_fd, times);
        }
        const bool closed = ::close(std::exchange(_fd, -1)) == 0;
        _renamed = closed && ::renameat(_folder, _name.c_str(), _folder, targetName.c_str()) == 0;
        return _renamed;
    }

private:
    int create() const {
        return ::openat(_folder, _name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }

    std::string _name;
    int _folder = -1;
    int _fd = -1;
    bool _renamed = false;
};

void TransferJob::copy(const Item& item, const SidePath& target, std::int64_t file, std::uintmax_t& done) {
    std::error_code error;
    fs::create_directories(target.file.parent_path(), error);
    if (error) throw CoreFailure("write_failed", "Cannot create " + target.file.parent_path().string());
    std::ifstream in(item.source.file, std::ios::binary);
    if (!in) throw CoreFailure("read_failed", "Cannot read " + item.source.shown);
    PartFile part(target);
    if (_buffer.empty()) _buffer.resize(kChunk); // once per job: a folder of small files copies many
    const auto rate = config::value("file_transfer_rate");
    const std::size_t step = rate.is_number() && rate.get<double>() > 0 ? kPacedChunk : kChunk;
    while (in) {
        if (isCancelled()) throw Cancelled{};
        in.read(_buffer.data(), std::streamsize(step));
        if (!part.write(_buffer.data(), std::size_t(in.gcount())))
            throw CoreFailure("write_failed", "Cannot write " + target.shown);
        done += std::uintmax_t(in.gcount());
        const auto now = Clock::now();
        if (now - _lastProgress >= kProgressPeriod || !in) {
            _lastProgress = now;
            const double seconds = std::chrono::duration<double>(now - _started).count();
            sendSessionEvent(sessionId, {{"name", "job_progress"},
                                         {"id", text(id)},
                                         {"file_num", text(file)},
                                         {"speed", std::to_string(seconds > 0 ? double(done) / seconds : 0)},
                                         {"finished_size", text(std::int64_t(done))}});
        }
        pace(done);
    }
    if (isCancelled()) throw Cancelled{}; // cancelled while the last chunk was paced: nothing lands
    if (in.bad()) throw CoreFailure("read_failed", "Cannot read " + item.source.shown);
    if (!part.commit(item.source.file, target.file.filename().string()))
        throw CoreFailure("write_failed", "Cannot replace " + target.shown + ": " + std::strerror(errno));
}

void TransferJob::run() {
    std::int64_t file = fileNum;
    try {
        const auto source = sidePath(sessionId, path, isRemote);
        const auto destination = sidePath(sessionId, to, !isRemote);
        if (destination.isPeerRoot()) throw CoreFailure("invalid_path", "Cannot replace the drive");
        std::error_code error;
        const bool isFolder = fs::is_directory(source.file, error);
        const auto items = listItems(source);
        if (isFolder) {
            double total = 0;
            for (const auto& item : items)
                total += double(item.size);
            const Json info{{"id", id}, {"num_entries", items.size()}, {"total_size", total}};
            sendSessionEvent(sessionId, {{"name", "update_folder_files"}, {"info", info.dump()}});
            fs::create_directories(destination.file, error);
            if (error) throw CoreFailure("write_failed", "Cannot create " + destination.shown);
        }
        std::uintmax_t done = 0;
        for (std::int64_t i = 0; i < fileNum && i < std::int64_t(items.size()); ++i)
            done += items[std::size_t(i)].size;
        bool skippedAll = !items.empty();
        for (; file < std::int64_t(items.size()); ++file) {
            if (isCancelled()) throw Cancelled{};
            const auto& item = items[std::size_t(file)];
            const auto target = destinationOf(destination, item);
            if (fs::is_directory(target.file, error))
                throw CoreFailure("write_failed", "A folder is in the way: " + target.shown);
            if (fs::exists(target.file, error) && !confirmOverride(file, item.source, target)) {
                done += item.size;
                continue;
            }
            skippedAll = false;
            copy(item, target, file, done);
        }
        if (isCancelled()) throw Cancelled{};
        const auto last = std::max<std::int64_t>(std::int64_t(items.size()) - 1, 0);
        if (skippedAll && items.size() == 1) {
            sendJobError(sessionId, id, "skipped", last);
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - _started).count();
        sendJobDone(sessionId, id, last, seconds > 0 ? double(done) / seconds : 0);
    } catch (const Cancelled&) {
        bool interrupted = false;
        {
            std::lock_guard lock(_mutex);
            interrupted = _interrupted;
        }
        if (interrupted && sessionLive(sessionId))
            reportInterrupted(file);
        else
            log("job " + text(id) + " cancelled");
    } catch (const CoreFailure& failure) {
        sendJobError(sessionId, id, failure.message, file);
    } catch (const std::exception& failure) {
        sendJobError(sessionId, id, failure.what(), file);
    }
}

// The job fails with the reason, and the session offers it again from file `file` on, as a core
// does for the last unfinished job when a connection comes back.
void TransferJob::reportInterrupted(std::int64_t file) const {
    log("job " + text(id) + " interrupted at file " + text(file));
    sendJobError(sessionId, id, "Connection interrupted", file);
    const Json value{{"remote", isRemote ? path : to}, {"to", isRemote ? to : path},
                     {"show_hidden", includeHidden},   {"file_num", file},
                     {"is_remote", isRemote},          {"auto_start", false}};
    sendSessionEvent(sessionId, {{"name", "load_last_job"}, {"value", value.dump()}});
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

    void add(std::shared_ptr<TransferJob> job) {
        std::lock_guard lock(_mutex);
        auto& slot = _jobs[{job->sessionId, job->id}];
        if (slot) slot->cancel(); // a job re-created under its id replaces the old one
        slot = std::move(job);
    }
    std::shared_ptr<TransferJob> find(const std::string& sessionId, std::int64_t id) {
        std::lock_guard lock(_mutex);
        const auto it = _jobs.find({sessionId, id});
        return it == _jobs.end() ? nullptr : it->second;
    }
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
            if (!_started.insert(job.get()).second) return false;
            ++_running;
        }
        std::thread([this, job] {
            job->run();
            std::lock_guard lock(_mutex);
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

std::string liveSessionId(const Args& args) {
    const auto sessionId = argText(args, 0);
    if (!sessionLive(sessionId)) throw CoreFailure("session_not_found", "No session " + sessionId);
    return sessionId;
}

// Runs a file action and answers it with "job_done" or "job_error" of its id.
template <typename Action>
void answerAction(const std::string& sessionId, std::int64_t id, std::optional<std::int64_t> fileNum,
                  Action&& action) {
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
        jobs().add(job);
        jobs().start(job);
        return Json();
    });
    serveCall("session_add_job", [](const Args& args) {
        const auto sessionId = liveSessionId(args);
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
        jobs().start(job);
        return Json();
    });
    serveCall("session_cancel_job", [](const Args& args) {
        jobs().cancel(argText(args, 0), argInt(args, 1));
        return Json();
    });
    serveCall("session_set_confirm_override_file", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto id = argInt(args, 1);
        const auto job = jobs().find(sessionId, id);
        const TransferJob::Answer answer{argBool(args, 3), argBool(args, 4)};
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
            if (!fs::exists(fs::symlink_status(from.file, error)))
                throw CoreFailure("not_found", "Not found: " + from.shown);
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
            if (!removeEmptyTree(folder.file))
                throw CoreFailure("not_empty", "Folder not empty: " + folder.shown);
        });
        return Json();
    });
}

} // namespace standin
