#pragma once

// One transfer of a simulated file-transfer session, run on a thread of its own: a file or a folder
// tree copied from `path` on one side to `to` on the other, from file `fileNum` of its list on. The
// tree is listed once from the folder's descriptor and each file is opened from its folder's, never
// through a link; a file that fails is named in the job's result and the others still go.

#include "file_service.h"
#include "unique_fd.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

bool sessionLive(const std::string& sessionId);

class JobOutcome;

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
        std::vector<std::string> relative; // below the job's folder; empty for a single file
        std::int64_t size = 0;
    };
    // The source and target folder of the items at hand, opened once for all files they hold.
    struct OpenFolders {
        std::optional<std::vector<std::string>> relative;
        UniqueFd source;
        UniqueFd target;
        bool targetIsNew = false; // made by this job: nothing in it can be replaced
    };

    char sourceSeparator() const { return isRemote ? '\\' : '/'; }
    char targetSeparator() const { return isRemote ? '/' : '\\'; }
    std::string shownRelative(const std::vector<std::string>& relative) const;

    std::pair<UniqueFd, struct stat> openSource(const SidePath& source) const;
    UniqueFd openTargetFolder(const std::filesystem::path& folder, const SidePath& destination,
                              bool& isNew) const;
    void collect(int folder, std::vector<std::string>& relative, std::size_t pathLength,
                 std::vector<Item>& out, JobOutcome& outcome) const;
    void collectEntry(int folder, unsigned char type, std::vector<std::string>& relative,
                      std::size_t pathLength, std::vector<Item>& out, JobOutcome& outcome) const;
    // Copies one file unless the user declines to replace the target; false when skipped. In a
    // folder this job made, no target is looked for.
    bool copyFile(int source, int targetFolder, bool folderIsNew, const std::string& targetName,
                  const std::string& shownTarget, std::int64_t file, std::uintmax_t& done);
    // Whether to replace an existing target (asked unless remembered); throws Cancelled.
    bool confirmOverride(std::int64_t file, int source, int targetFolder, const std::string& targetName,
                         const std::string& shownTarget);
    void reportProgress(std::int64_t file, std::uintmax_t done, bool always);
    void pace(std::uintmax_t done);
    double speed(std::uintmax_t done) const;
    void reportInterrupted(std::int64_t file) const;

    using Clock = std::chrono::steady_clock;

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
    double _rate = 0;          // bytes per second when slowed down for a test or demo (read at the start)
};

} // namespace standin
