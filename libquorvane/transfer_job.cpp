/*
 * Copies one file or a folder tree between the local side and a peer's shared folder, reporting to
 * the session by events. run() opens the source, lists a folder into numbered items, opens the
 * target folder and sends each item through copyFile(), which asks before overwriting and reports,
 * paces and checks for cancelling after each step. The item number is the thread through it all:
 * it appears in progress, questions and errors, and an interrupted job is offered again from it.
 * Faults of single entries in a folder collect in JobOutcome, while Cancelled unwinds the whole
 * job.
 */
#include "transfer_job.h"

#include "file_copy.h"
#include "session_service.h"
#include "standin_config.h"
#include "standin_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kKernelStep = 8 * 1024 * 1024; // one in-kernel copy; cancel and progress between
constexpr std::size_t kPacedChunk = 64 * 1024;       // a slowed-down copy still reports progress often
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr std::size_t kMaxFolderDepth = 256;  // a tree is listed with one folder held open per level
constexpr std::size_t kResultListLimit = 100; // entries named per list of a job's result; counts go on
constexpr std::size_t kLoggedPathLimit = 200;

std::string text(std::int64_t value) {
    return std::to_string(value);
}

bool isHidden(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

// A base that already ends in either kind of slash gets no second one, and an empty base gets none
// in front. For example "C:\" with {"a", "b"} and a backslash gives "C:\a\b".
std::string joinShown(std::string base, const std::vector<std::string>& relative, char separator) {
    for (const auto& name : relative) {
        if (!base.empty() && base.back() != '/' && base.back() != '\\') base += separator;
        base += name;
    }
    return base;
}

// A name fit for the stand-in's log: controls as escapes, so a name cannot forge a line.
std::string loggedName(const std::string& name) {
    std::string out;
    // Read as unsigned char: the bytes of a UTF-8 name above 0x7f would be negative as a signed
    // char and be escaped as controls.
    for (unsigned char c : name.substr(0, kLoggedPathLimit)) {
        // The backslash is escaped too, so a name that spells out \x0a is logged as \x5cx0a and
        // cannot be mistaken for an escaped line feed.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return name.size() > kLoggedPathLimit ? out + "..." : out;
}

// Names what an open descriptor refers to, so a path check made on it holds for the object that
// will be used, even if the original path is changed meanwhile.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string failedText(std::int64_t count) {
    return "Failed to copy " + text(count) + (count == 1 ? " entry" : " entries");
}

// Derives from neither CoreFailure nor std::exception, so the handler for a single failed entry
// lets it pass and it reaches the end of run().
struct Cancelled {};

// A selected link of the peer may lead to a file or folder elsewhere in the shared folder (outside
// it, the path check refuses it), but not to its own folder or one above: that would send the folder
// that holds it.
void refuseLinkAbove(const SidePath& source) {
    std::error_code error;
    const auto target = fs::canonical(source.file, error);
    if (error || !fs::is_directory(target, error)) return; // a dangling link fails when it is opened
    const auto folder = fs::canonical(source.file.parent_path(), error);
    // A target at or above the link's folder gives a relative path without a leading "..". With
    // the link in /s/a/b, the target /s/a gives "b" and is refused, while /s/c gives "../a/b" and
    // is let through.
    const auto relative = folder.lexically_relative(target);
    if (!error && !relative.empty() && *relative.begin() != "..")
        throw CoreFailure("invalid_path", "Path outside the shared folder");
}

} // namespace

// What a folder job left out, sent with its end as the JSON text "result": the entries that failed
// and those skipped on purpose, each by its path below the job's folder, and the number of hidden
// entries the hidden-files rule left out. The lists name the first entries; the counts are complete.
class JobOutcome {
public:
    explicit JobOutcome(std::int64_t jobId) : _jobId(jobId) {}

    void fail(const std::string& path, const std::string& err) {
        add(_failed, _failedCount, path, "err", err);
    }
    void skip(const std::string& path, const std::string& why) {
        add(_skipped, _skippedCount, path, "why", why);
    }
    // Hidden entries are counted without a name or a log line. A hidden folder counts once, as its
    // contents are not listed.
    void hide() { ++_hidden; }

    std::int64_t failedCount() const { return _failedCount; }
    bool empty() const { return !_failedCount && !_skippedCount && !_hidden; }
    std::string text() const {
        // An empty text tells that nothing was left out.
        if (empty()) return {};
        const Json result{{"failed", _failed},
                          {"failed_count", _failedCount},
                          {"skipped", _skipped},
                          {"skipped_count", _skippedCount},
                          {"hidden", _hidden}};
        return result.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

private:
    void add(Json& list, std::int64_t& count, const std::string& path, const char* key,
             const std::string& reason) {
        // Counted and logged before the list's limit is applied: the 101st failure raises the
        // count to 101 while the list stays at 100 names.
        ++count;
        log("job " + std::to_string(_jobId) + ": " + loggedName(path) + " left out: " + reason);
        if (list.size() < kResultListLimit) list.push_back({{"path", path}, {key, reason}});
    }

    std::int64_t _jobId;
    Json _failed = Json::array();
    Json _skipped = Json::array();
    std::int64_t _failedCount = 0;
    std::int64_t _skippedCount = 0;
    std::int64_t _hidden = 0;
};

// False both for a session that is no longer known and for one that is known but closed.
bool sessionLive(const std::string& sessionId) {
    const auto session = sessions().find(sessionId);
    return session && !session->isClosed();
}

std::string TransferJob::shownRelative(const std::vector<std::string>& relative) const {
    return joinShown({}, relative, sourceSeparator());
}

// Returns the open descriptor with the status of what it refers to, so later steps work on that
// object and not on the path again.
std::pair<UniqueFd, struct stat> TransferJob::openSource(const SidePath& source) const {
    struct stat status {};
    if (::lstat(source.file.c_str(), &status) != 0)
        throw CoreFailure("not_found", "No such file or folder: " + source.shown);
    if (source.isRemote && S_ISLNK(status.st_mode)) refuseLinkAbove(source);
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal device from becoming the controlling terminal. Links are followed here, so the
    // sandbox check below is made on the opened object.
    UniqueFd fd(::open(source.file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) throw CoreFailure("read_failed", "Cannot read " + source.shown + ": " + systemReason(errno));
    if (source.isRemote && !source.isInSandbox(descriptorPath(fd.get())))
        throw CoreFailure("invalid_path", "Path outside the shared folder"); // swapped after the check
    // Replaces the lstat result, which describes the link itself when the source is a link.
    if (::fstat(fd.get(), &status) != 0)
        throw CoreFailure("read_failed", "Cannot read " + source.shown + ": " + systemReason(errno));
    return {std::move(fd), status};
}

UniqueFd TransferJob::openTargetFolder(const fs::path& folder, const SidePath& destination,
                                       bool& isNew) const {
    std::error_code error;
    // True only when this call made the folder, which lets copyFile() skip looking for files to
    // overwrite. A folder that was already there gives false without an error.
    isNew = fs::create_directories(folder, error);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (error || !fd) throw CoreFailure("write_failed", "Cannot write " + destination.shown);
    if (destination.isRemote && !destination.isInSandbox(descriptorPath(fd.get())))
        throw CoreFailure("invalid_path", "Path outside the shared folder");
    return fd;
}

void TransferJob::collect(int folder, std::vector<std::string>& relative, std::size_t pathLength,
                          std::vector<Item>& out, JobOutcome& outcome) const {
    // closedir closes the descriptor it is given, so the listing works on a duplicate and the
    // caller's descriptor stays usable for the entries.
    DIR* dir = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!dir) throw CoreFailure("read_failed", systemReason(errno));
    std::vector<std::pair<std::string, unsigned char>> entries; // name and kind, as the folder lists them
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.emplace_back(name, entry->d_type);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError) throw CoreFailure("read_failed", systemReason(readError));
    // Folders list their entries in no fixed order. Sorting by name gives an unchanged tree the
    // same file numbers on each run, which resuming from fileNum relies on.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, type] : entries) {
        relative.push_back(name);
        // The 1 stands for the separator: below a path of 20 bytes, "a.txt" gives 26.
        collectEntry(folder, type, relative, pathLength + 1 + name.size(), out, outcome);
        relative.pop_back();
    }
}

// Adds a regular file to the items, descends into a folder, and notes anything else in the
// outcome. Problems with an entry are recorded and not thrown, so its neighbours are still listed.
void TransferJob::collectEntry(int folder, unsigned char type, std::vector<std::string>& relative,
                               std::size_t pathLength, std::vector<Item>& out, JobOutcome& outcome) const {
    const auto& name = relative.back();
    if (!includeHidden && isHidden(name)) return outcome.hide();
    const auto shown = shownRelative(relative);
    try {
        checkName(name); // the peer's names: what a Windows computer can hold
    } catch (const CoreFailure&) {
        return outcome.skip(shown, "Invalid name");
    }
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (pathLength >= PATH_MAX) return outcome.fail(shown, "Path too long");
    struct stat status {};
    // Folders and links whose kind the listing gave need no further status call; a regular file
    // does, for its size.
    if (type == DT_UNKNOWN || type == DT_REG) { // a file's size, or a kind the folder did not say
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return outcome.fail(shown, systemReason(errno));
        type = S_ISREG(status.st_mode)   ? DT_REG
               : S_ISDIR(status.st_mode) ? DT_DIR
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
    }
    if (type == DT_LNK) return outcome.skip(shown, "Symbolic link not followed");
    if (type == DT_REG) return out.push_back({relative, std::int64_t(status.st_size)});
    if (type != DT_DIR) return outcome.skip(shown, "Not a regular file");
    // The entry's own name is part of `relative`: a folder at level 256 is still listed, one at
    // level 257 is recorded as failed.
    if (relative.size() > kMaxFolderDepth) return outcome.fail(shown, "Folder nested too deeply");
    const auto child = openFolderAt(folder, name);
    if (!child) return outcome.fail(shown, systemReason(errno));
    // collect() throws only before it handles its first entry, so a folder that fails here has
    // added no items.
    try {
        collect(child.get(), relative, pathLength, out, outcome);
    } catch (const CoreFailure& failure) {
        outcome.fail(shown, failure.message);
    }
}

// Returns true when the file is to be overwritten. Blocks the job until an answer comes, the job
// is cancelled or the session ends; a remembered answer is returned without a question.
bool TransferJob::confirmOverride(std::int64_t file, int source, int targetFolder,
                                  const std::string& targetName, const std::string& shownTarget) {
    if (_remembered) return *_remembered;
    {
        // The question is set up before its event goes out; clearing the answer afterwards could
        // wipe a quick reply and leave the job waiting.
        std::lock_guard lock(_mutex);
        _asking = file;
        _answer.reset();
    }
    const auto target = openFileAt(targetFolder, targetName);
    // A target that cannot be opened is reported as not identical.
    const bool identical = target && sameContent(source, target.get());
    sendSessionEvent(sessionId, {{"name", "override_file_confirm"},
                                 {"id", text(id)},
                                 {"file_num", text(file)},
                                 {"read_path", shownTarget},
                                 {"is_upload", isRemote ? "false" : "true"},
                                 {"is_identical", identical ? "true" : "false"}});
    std::unique_lock lock(_mutex);
    while (!_answer) {
        if (_cancelled) throw Cancelled{};
        // The wait is bounded, so the end of the session is noticed within about one poll period
        // even if nothing signals the condition.
        _wake.wait_for(lock, kPollPeriod);
        // The session is looked up without holding the job's mutex, so an answer or a cancel can
        // come in meanwhile; the loop tests both again after locking.
        lock.unlock();
        const bool live = sessionLive(sessionId);
        lock.lock();
        if (!live) throw Cancelled{};
    }
    // Taken out and cleared in one go, so this answer cannot settle the question for a later file.
    const auto answer = *std::exchange(_answer, std::nullopt);
    if (answer.remember) _remembered = answer.needOverride;
    return answer.needOverride;
}

// The average since the start, not the momentary rate; zero while no time has passed.
double TransferJob::speed(std::uintmax_t done) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - _started).count();
    return seconds > 0 ? double(done) / seconds : 0;
}

// Progress goes out at most once per period, not once per file: a folder of many small files
// would otherwise send an event for each.
void TransferJob::reportProgress(std::int64_t file, std::uintmax_t done, bool always) {
    const auto now = Clock::now();
    if (!always && now - _lastProgress < kProgressPeriod) return;
    _lastProgress = now;
    sendSessionEvent(sessionId, {{"name", "job_progress"},
                                 {"id", text(id)},
                                 {"file_num", text(file)},
                                 {"speed", std::to_string(speed(done))},
                                 {"finished_size", text(std::int64_t(done))}});
}

// Sleeps until the moment at which `done` bytes are due at the configured rate: at 100000 bytes
// per second, 50000 bytes are due half a second after the start. A copy already behind that moment
// does not wait, and a cancel ends the wait early.
void TransferJob::pace(std::uintmax_t done) {
    if (_rate <= 0) return;
    const auto due = _started + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(double(done) / _rate));
    std::unique_lock lock(_mutex);
    _wake.wait_until(lock, due, [this] { return _cancelled; });
}

// Returns false when the user declines to overwrite. `done` grows with each step, so after an
// exception it may hold part of this file; run() corrects that.
bool TransferJob::copyFile(int source, int targetFolder, bool folderIsNew, const std::string& targetName,
                           const std::string& shownTarget, std::int64_t file, std::uintmax_t& done) {
    struct stat status {};
    // Checked again on the open descriptor, because the file may have changed since the folder was
    // listed.
    if (::fstat(source, &status) != 0) throw CoreFailure("read_failed", systemReason(errno));
    if (!S_ISREG(status.st_mode)) throw CoreFailure("read_failed", "Not a regular file");
    struct stat existing {};
    // A folder just made holds nothing to overwrite, which saves a lookup per file. A link at the
    // target's name counts as existing, whatever it leads to.
    if (!folderIsNew && ::fstatat(targetFolder, targetName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            throw CoreFailure("write_failed", "A folder is in the way: " + shownTarget);
        if (!confirmOverride(file, source, targetFolder, targetName, shownTarget)) return false;
    }
    PartFile part(targetFolder, targetName, folderIsNew);
    // The step size bounds how long one pause can get: at 1 MiB per second an 8 MiB step would
    // mean about eight seconds without progress, a 64 KiB step a sixteenth of a second.
    copyData(source, part.fd(), status, _rate > 0 ? kPacedChunk : kKernelStep, _buffer,
             [this, file, &done](std::int64_t bytes) {
                 done += std::uintmax_t(bytes);
                 reportProgress(file, done, false);
                 pace(done);
                 if (isCancelled()) throw Cancelled{};
             });
    if (isCancelled()) throw Cancelled{}; // cancelled while the last step was paced: nothing lands
    part.commit(status);
    return true;
}

void TransferJob::run() {
    // Declared outside the try block so that the handlers can name the item reached; before the
    // loop starts, it is the number the job was asked to begin with.
    std::int64_t file = fileNum;
    const auto rate = config::value("file_transfer_rate");
    // A missing or non-numeric setting gives 0, which turns pacing off.
    _rate = rate.is_number() ? rate.get<double>() : 0;
    try {
        const auto source = sidePath(sessionId, path, isRemote);
        const auto destination = sidePath(sessionId, to, !isRemote);
        if (destination.isPeerRoot()) throw CoreFailure("invalid_path", "Cannot replace the drive");
        auto [sourceFd, status] = openSource(source);
        const bool isFolder = S_ISDIR(status.st_mode);
        std::vector<Item> items;
        JobOutcome outcome(id);
        UniqueFd targetFolder;
        bool targetIsNew = false;
        if (isFolder) {
            std::vector<std::string> relative;
            // The longer of the two roots is used, so an entry that passes the length check fits
            // on both sides.
            const auto rootLength = std::max(source.file.native().size(), destination.file.native().size());
            collect(sourceFd.get(), relative, rootLength, items, outcome);
            double total = 0;
            for (const auto& item : items)
                total += double(item.size);
            const Json info{{"id", id}, {"num_entries", items.size()}, {"total_size", total}};
            sendSessionEvent(sessionId, {{"name", "update_folder_files"}, {"info", info.dump()}});
            targetFolder = openTargetFolder(destination.file, destination, targetIsNew);
        } else {
            if (!S_ISREG(status.st_mode))
                throw CoreFailure("read_failed", "Not a regular file: " + source.shown);
            items.push_back({{}, std::int64_t(status.st_size)});
            bool parentIsNew = false; // the file itself may be there all the same: it is looked for
            targetFolder = openTargetFolder(destination.file.parent_path(), destination, parentIsNew);
        }
        std::uintmax_t done = 0;
        // A resumed job counts the earlier files as finished. With sizes 10, 20 and 30 and fileNum
        // 2, progress starts at 30.
        for (std::int64_t i = 0; i < fileNum && i < std::int64_t(items.size()); ++i)
            done += std::uintmax_t(items[std::size_t(i)].size);
        bool skippedAll = !items.empty();
        OpenFolders folders;
        for (; file < std::int64_t(items.size()); ++file) {
            if (isCancelled()) throw Cancelled{};
            const auto& item = items[std::size_t(file)];
            // A file that fails or is declined counts with its full size, so progress still
            // reaches the total. From 100, a 50 byte file that fails after 30 bytes has brought
            // `done` to 130; it is then set to 150.
            const auto before = done;
            try {
                bool copied = false;
                if (!isFolder) {
                    copied = copyFile(sourceFd.get(), targetFolder.get(), false,
                                      destination.file.filename().string(), destination.shown, file, done);
                } else {
                    const std::vector<std::string> parent(item.relative.begin(), item.relative.end() - 1);
                    // Consecutive files of one folder share its open descriptors. For {"a", "b",
                    // "c.txt"} the parent is {"a", "b"}.
                    if (folders.relative != parent) {
                        // Forgotten before either folder is replaced: if an open throws, the next
                        // file must not take a mismatched pair for its own.
                        folders.relative.reset();
                        folders.source = openFolderChain(sourceFd.get(), parent, false);
                        bool made = false;
                        folders.target = openFolderChain(targetFolder.get(), parent, true, &made);
                        // When the job's root folder is new, so is everything below it, even a
                        // folder that was made for an earlier file.
                        folders.targetIsNew = targetIsNew || made;
                        folders.relative = parent;
                    }
                    const auto sourceFile = openFileAt(folders.source.get(), item.relative.back());
                    if (!sourceFile) throw CoreFailure("read_failed", systemReason(errno));
                    copied = copyFile(
                        sourceFile.get(), folders.target.get(), folders.targetIsNew, item.relative.back(),
                        joinShown(destination.shown, item.relative, targetSeparator()), file, done);
                }
                if (copied)
                    skippedAll = false;
                else
                    done = before + std::uintmax_t(item.size);
            } catch (const CoreFailure& failure) {
                // In a folder job the failure is recorded and the next file follows; a single file
                // ends the job with its error.
                if (!isFolder) throw; // a single file is the job
                outcome.fail(shownRelative(item.relative), failure.message);
                done = before + std::uintmax_t(item.size);
                skippedAll = false;
            }
        }
        if (isCancelled()) throw Cancelled{};
        // The final events name the last item: 2 for three files, and 0 for a folder without
        // files, where the subtraction would give -1.
        const auto last = std::max<std::int64_t>(std::int64_t(items.size()) - 1, 0);
        // Only a lone file that was declined ends as "skipped". A folder of several files that
        // were all declined ends as done.
        if (skippedAll && items.size() == 1 && outcome.empty()) {
            sendJobError(sessionId, id, "skipped", last);
            return;
        }
        reportProgress(last, done, true);
        // One failed entry is enough to end the job with an error, though the other files were
        // copied. Entries skipped on purpose still allow a normal end and are told in the result.
        if (outcome.failedCount() > 0)
            sendJobError(sessionId, id, failedText(outcome.failedCount()), last, outcome.text());
        else
            sendJobDone(sessionId, id, last, speed(done), outcome.text());
    } catch (const Cancelled&) {
        bool interrupted = false;
        {
            std::lock_guard lock(_mutex);
            interrupted = _interrupted;
        }
        // A plain cancel sends no event from here. An interruption is reported only while the
        // session is there to receive it.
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
    // "remote" holds the peer's path and "to" the local one, whichever way the job ran. An upload
    // from A to B therefore gives "remote" B and "to" A, and "is_remote" keeps the direction.
    const Json value{{"remote", isRemote ? path : to}, {"to", isRemote ? to : path},
                     {"show_hidden", includeHidden},   {"file_num", file},
                     {"is_remote", isRemote},          {"auto_start", false}};
    sendSessionEvent(sessionId, {{"name", "load_last_job"}, {"value", value.dump()}});
}

} // namespace standin
