/*
 * Translates paths of either side into real files and lists folders for a session. A peer path is
 * split into components below C:\, each name is checked, and the result is mapped into that peer's
 * sandbox folder and resolved to see that it stays there; local paths are used as they are.
 * SidePath keeps the real file together with the text shown to the user, so errors and listings
 * speak in the path style of their side. Remote listings are answered by events on the session's
 * stream, plain local ones by the call's return value.
 */
#include "file_service.h"

#include "service_support.h"
#include "session_service.h"
#include "standin_home.h"
#include "standin_log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

namespace standin {
namespace fs = std::filesystem;
namespace {

// Entry kinds of a listing: below 3 folders, 3 drives, 4 and up files.
constexpr int kFolder = 0;
constexpr int kFolderLink = 2;
constexpr int kFile = 4;
constexpr int kFileLink = 5;

// Serves both as the meaning of an empty peer path and as the folders made in each sandbox, so the
// home folder exists once the sandbox has been asked for.
constexpr std::array<const char*, 2> kRemoteHome{"Users", "demo"};

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The components below C:\ of a peer path; "" is the home folder.
std::vector<std::string> remoteComponents(const std::string& path) {
    if (path.empty()) return {kRemoteHome.begin(), kRemoteHome.end()};
    // Accepts "C:" alone or followed by a separator. "C:demo" is refused, since on Windows it is
    // relative to the drive's current folder, and so is any other drive.
    const bool drive = path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
                       (path.size() == 2 || isSeparator(path[2]));
    if (!drive) throw CoreFailure("invalid_path", "Not a path of this computer: " + path);
    std::vector<std::string> parts;
    std::string part;
    // Starts behind "C:" and runs one step past the end so that the last component is stored too.
    // "C:/Users\demo/" gives "Users" and "demo": both separators count, and empty parts and "."
    // vanish.
    for (std::size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            if (!part.empty() && part != ".") {
                // ".." is not resolved but refused here, so the components can only lead
                // downwards.
                checkName(part);
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}

std::string remotePath(const std::vector<std::string>& parts) {
    // No components give "C:\", and "Users" with "demo" gives "C:\Users\demo".
    std::string out = "C:\\";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "\\" : "") + parts[i];
    return out;
}

std::string sessionPeer(const std::string& sessionId) {
    // A closed session counts as missing. Some callers use this only for that check and ignore the
    // id.
    const auto session = sessions().find(sessionId);
    if (!session || session->isClosed()) throw CoreFailure("session_not_found", "No session " + sessionId);
    return session->peer().id();
}

// The sandbox root after links, worked out once per root: every check below compares with it.
fs::path canonicalRoot(const fs::path& root) {
    static std::mutex mutex;
    static std::map<fs::path, fs::path> known;
    std::lock_guard lock(mutex);
    if (const auto it = known.find(root); it != known.end()) return it->second;
    std::error_code error;
    auto resolved = fs::canonical(root, error);
    // A root that cannot be resolved yet is not remembered, so a later call tries again. A
    // resolved one is kept for the life of the process, even if links above it change.
    if (error) return fs::weakly_canonical(root);
    return known.emplace(root, std::move(resolved)).first->second;
}

bool isInside(const fs::path& resolved, const fs::path& root) {
    // Compares whole components, not text. With the root /s/files, the path /s/files/a gives "a"
    // and is inside, the root itself gives "." and is inside too, while /s/files2 gives
    // "../files2" and is not, although it begins with the same letters.
    const auto relative = resolved.lexically_relative(canonicalRoot(root));
    return !relative.empty() && *relative.begin() != "..";
}

// The sandbox file behind a peer path; refuses anything that would leave the sandbox (also
// through a link inside it).
fs::path sandboxPath(const std::string& peerId, const std::vector<std::string>& parts) {
    const auto root = peerSandbox(peerId);
    auto path = root;
    for (const auto& part : parts)
        path /= part;
    checkPathLength(path);
    std::error_code error;
    // The weak form is used because the path may not exist yet, as for a new folder or name. Links
    // in the part that does exist are followed, so one that points out of the sandbox shows up in
    // the check below.
    const auto resolved = fs::weakly_canonical(path, error);
    if (error && error != std::errc::filename_too_long)
        throw CoreFailure("invalid_path", "Path outside the shared folder");
    // An error left at this point can only be the one for a name that is too long. Links can also
    // make a path longer, so the length is checked again after resolving.
    if (error || resolved.native().size() >= PATH_MAX) throw CoreFailure("invalid_path", "Path too long");
    if (!isInside(resolved, root)) throw CoreFailure("invalid_path", "Path outside the shared folder");
    // Returns the path before links were followed, so that renaming or removing acts on a link
    // itself and not on its target.
    return path;
}

// A name inside a folder as the side writes it.
std::string joinShown(const std::string& folder, const std::string& name, char separator) {
    // Keeps "C:\" and "Users" from becoming "C:\\Users" with a doubled separator.
    if (!folder.empty() && isSeparator(folder.back())) return folder + name;
    return folder + separator + name;
}

bool isHidden(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

std::int64_t modifiedSeconds(const fs::directory_entry& entry) {
    std::error_code error;
    const auto time = entry.last_write_time(error);
    if (error) return 0;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is taken as seconds since 1970.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

Json entryJson(const fs::directory_entry& entry, const std::string& name) {
    std::error_code error;
    const bool link = entry.is_symlink(error);
    // Follows links, so a link to a folder is listed as a folder link. A link whose target is
    // missing is no folder and becomes a file link of size 0.
    const bool folder = entry.is_directory(error);
    const std::int64_t size = folder ? 0 : std::int64_t(entry.file_size(error));
    // error holds the result of the last call only. When file_size fails it returns the largest
    // unsigned value, which would read as -1 here, so the size is set to 0 instead.
    return {{"entry_type", folder ? (link ? kFolderLink : kFolder) : (link ? kFileLink : kFile)},
            {"modified_time", modifiedSeconds(entry)},
            {"name", name},
            {"size", error ? 0 : size}};
}

Json listing(std::int64_t id, const std::string& shownPath, const Json& entries) {
    return {{"id", id}, {"path", shownPath}, {"entries", entries}};
}

// A name that is no UTF-8 is listed with replacement characters rather than failing the listing.
std::string listingText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json listFolder(const fs::path& folder, const std::string& shownPath, bool showHidden) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) throw CoreFailure("not_found", "Folder not found: " + shownPath);
    Json entries = Json::array();
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (!showHidden && isHidden(name)) continue;
        entries.push_back(entryJson(entry, name));
    }
    // A folder that cannot be opened gives no entries and sets the error, so without this check it
    // would look like an empty one.
    if (error) throw CoreFailure("read_failed", "Failed to read " + shownPath + ": " + error.message());
    return listing(0, shownPath, entries);
}

// Every folder at or below `folder` that lists nothing (hidden entries counted when shown),
// each as an empty listing under its shown path.
void collectEmptyDirs(const fs::path& folder, const std::string& shownPath, bool showHidden, char separator,
                      Json& out) {
    std::error_code error;
    bool empty = true;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (!showHidden && isHidden(name)) continue;
        // Set after the hidden names were skipped, so a folder that holds only dot files counts as
        // empty unless they are shown.
        empty = false;
        // Links to folders make their parent non-empty but are not entered, which also keeps a
        // link to a parent folder from causing endless recursion. If a holds only an empty b, just
        // b is reported.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            collectEmptyDirs(entry.path(), joinShown(shownPath, name, separator), showHidden, separator, out);
    }
    if (empty) out.push_back(listing(0, shownPath, Json::array()));
}

// Every file below `folder`, named by its path relative to it, for a removal.
void collectFiles(const fs::path& folder, const std::string& prefix, char separator, Json& out) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // The prefix grows on the way down: a file x.txt in the folder sub becomes "sub\x.txt" on
        // the peer's side. Hidden files are included, because a removal that missed them would
        // leave their folders non-empty.
        const auto name = prefix + entry.path().filename().string();
        if (entry.is_directory(error) && !entry.is_symlink(error))
            collectFiles(entry.path(), name + separator, separator, out);
        else
            out.push_back(entryJson(entry, name));
    }
}

fs::path localFolder(const std::string& path) {
    if (!path.empty()) {
        // A relative path would depend on the process's working folder.
        if (path.front() != '/') throw CoreFailure("invalid_path", "Not an absolute path: " + path);
        checkPathLength(path);
        return path;
    }
    const char* home = std::getenv("HOME");
    // An unset and an empty HOME are treated alike.
    return home && *home ? fs::path(home) : fs::path("/");
}

void sendEvent(const std::string& sessionId, const Json& event) {
    sendSessionEvent(sessionId, event);
}

} // namespace

void checkName(const std::string& name) {
    // The characters that Windows does not allow in names. Both separators are among them, so a
    // checked name stays a single path component.
    static const std::string kForbidden = "<>:\"/\\|?*";
    if (name.empty() || name == "." || name == "..")
        throw CoreFailure("invalid_path", "Invalid name: \"" + name + "\"");
    // Read as unsigned because a signed 0xC3, the first byte of many accented letters in UTF-8,
    // would be -61 and be refused as a control character.
    for (unsigned char c : name) {
        if (c < 0x20 || kForbidden.find(char(c)) != std::string::npos)
            throw CoreFailure("invalid_path", "Invalid name: \"" + name + "\"");
    }
}

SidePath sidePath(const std::string& sessionId, const std::string& path, bool isRemote) {
    if (!isRemote) {
        if (path.empty() || path.front() != '/')
            throw CoreFailure("invalid_path", "Not an absolute path: " + path);
        // System calls stop at the first zero byte, so such a path would name another file than
        // the one shown.
        if (path.find('\0') != std::string::npos) throw CoreFailure("invalid_path", "Invalid path");
        checkPathLength(path);
        // Normalised as text, without looking at the disk: "/a/b/../c" becomes "/a/c", while the
        // shown path stays as it was given.
        return {fs::path(path).lexically_normal(), path, false, {}};
    }
    auto parts = remoteComponents(path);
    return {sandboxPath(sessionPeer(sessionId), parts), path.empty() ? remotePath(parts) : path, true, parts};
}

SidePath SidePath::child(const std::string& sessionId, const std::string& name) const {
    if (!isRemote) {
        // Only what would change the path's structure is refused. A backslash is an ordinary
        // character in a local name, unlike on the peer's side.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            throw CoreFailure("invalid_path", "Invalid name: \"" + name + "\"");
        return {file / name, joinShown(shown, name, '/'), false, {}};
    }
    checkName(name);
    auto childParts = parts;
    childParts.push_back(name);
    // The whole component list goes through the sandbox check again, since the added name may be a
    // link that leads out.
    return {sandboxPath(sessionPeer(sessionId), childParts), joinShown(shown, name, '\\'), true, childParts};
}

bool SidePath::isInSandbox(const fs::path& path) const {
    auto root = file;
    // Steps up once per component: from root/Users/demo, two steps reach the root. This relies on
    // file having been built from exactly these parts.
    for (std::size_t i = 0; i < parts.size(); ++i)
        root = root.parent_path();
    std::error_code error;
    // Unlike the check for new paths, this one needs an existing path; a missing one is answered
    // with false.
    const auto resolved = fs::canonical(path, error);
    return !error && isInside(resolved, root);
}

SidePath SidePath::renamed(const std::string& sessionId, const std::string& name) const {
    if (!isRemote) {
        // Keeps the slash, so "/a/b.txt" gives "/a/", and child then adds the new name without a
        // second one.
        const auto shownFolder = shown.substr(0, shown.find_last_of('/') + 1);
        return SidePath{file.parent_path(), shownFolder, false, {}}.child(sessionId, name);
    }
    if (parts.empty()) throw CoreFailure("invalid_path", "The drive has no name");
    auto folderParts = parts;
    folderParts.pop_back();
    // The real path is left empty because a remote child is built from the components alone. Going
    // through child gives the new name the same checks as any other.
    return SidePath{{}, remotePath(folderParts), true, folderParts}.child(sessionId, name);
}

void checkPathLength(const fs::path& path) {
    // PATH_MAX includes the closing zero byte, so with a limit of 4096 the longest path accepted
    // has 4095 bytes.
    if (path.native().size() >= PATH_MAX) throw CoreFailure("invalid_path", "Path too long");
}

void sendSessionEvent(const std::string& sessionId, const Json& event) {
    // An event for a session that is gone is dropped without an error, so a job may still report
    // its end after the session went away.
    if (const auto session = sessions().find(sessionId)) session->sendEvent(event);
}

void sendJobError(const std::string& sessionId, std::int64_t id, const std::string& err,
                  std::optional<std::int64_t> fileNum, const std::string& result) {
    Json event{{"name", "job_error"}, {"id", std::to_string(id)}, {"err", err}};
    // The optional tells a missing number from file 0, which is sent like any other.
    if (fileNum) event["file_num"] = std::to_string(*fileNum);
    if (!result.empty()) event["result"] = result;
    sendSessionEvent(sessionId, event);
}

void sendJobDone(const std::string& sessionId, std::int64_t id, std::optional<std::int64_t> fileNum,
                 double speed, const std::string& result) {
    Json event{{"name", "job_done"}, {"id", std::to_string(id)}};
    if (fileNum) event["file_num"] = std::to_string(*fileNum);
    // Sent even when no speed was given; the text has six decimals, so 1.5 becomes "1.500000".
    event["speed"] = std::to_string(speed);
    if (!result.empty()) event["result"] = result;
    sendSessionEvent(sessionId, event);
}

fs::path peerSandbox(const std::string& peerId) {
    // The id becomes a folder name, so "..", or an id with a slash in it, must not get through.
    checkName(peerId);
    const auto root = standinHome() / "peers" / peerId / "files";
    std::error_code error;
    // Does nothing when the folders are there already, so this can run on every lookup.
    fs::create_directories(root / kRemoteHome[0] / kRemoteHome[1], error);
    if (error) throw CoreFailure("io_error", "Cannot create the shared folder: " + error.message());
    return root;
}

void registerFileOperations() {
    serveCall("session_get_platform", [](const Args& args) {
        // Called only so that a missing session fails.
        sessionPeer(argText(args, 0));
        return Json(argBool(args, 1) ? "Windows" : "Linux");
    });
    serveCall("session_read_local_dir_sync", [](const Args& args) {
        const auto folder = localFolder(argText(args, 1));
        return Json(listingText(listFolder(folder, folder.string(), argBool(args, 2))));
    });
    serveCall("session_read_local_empty_dirs_recursive_sync", [](const Args& args) {
        const auto folder = localFolder(argText(args, 1));
        if (!fs::is_directory(folder)) throw CoreFailure("not_found", "Folder not found: " + folder.string());
        Json out = Json::array();
        collectEmptyDirs(folder, folder.string(), argBool(args, 2), '/', out);
        return Json(listingText(out));
    });
    serveCall("session_read_remote_dir", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto peerId = sessionPeer(sessionId);
        // From here on a CoreFailure goes to the stream as job_error with id 0 and the call
        // returns normally. The session was looked up before, because without one no event could
        // be delivered.
        try {
            // The answer names the folder as it was asked for, the home folder by its real path.
            const auto asked = argText(args, 1);
            // Handled before the path is split, which would refuse it for having no drive.
            if (asked == "/") { // a Windows peer's root lists its drives
                const Json drive{{"entry_type", 3}, {"modified_time", 0}, {"name", "C:"}, {"size", 0}};
                sendEvent(sessionId, {{"name", "file_dir"},
                                      {"value", listingText(listing(0, "/", Json::array({drive})))},
                                      {"is_local", "false"}});
                return Json();
            }
            const auto parts = remoteComponents(asked);
            const auto shown = asked.empty() ? remotePath(parts) : asked;
            const auto answer = listFolder(sandboxPath(peerId, parts), shown, argBool(args, 2));
            sendEvent(sessionId,
                      {{"name", "file_dir"}, {"value", listingText(answer)}, {"is_local", "false"}});
        } catch (const CoreFailure& failure) {
            sendJobError(sessionId, 0, failure.message); // a listing error names no path
        }
        return Json();
    });
    serveCall("session_read_remote_empty_dirs_recursive_sync", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto peerId = sessionPeer(sessionId);
        const auto asked = argText(args, 1);
        Json dirs = Json::array();
        try {
            const auto parts = remoteComponents(asked);
            const auto folder = sandboxPath(peerId, parts);
            const auto shown = asked.empty() ? remotePath(parts) : asked;
            if (fs::is_directory(folder)) collectEmptyDirs(folder, shown, argBool(args, 2), '\\', dirs);
        } catch (const CoreFailure& failure) {
            log("empty folders of " + asked + " not read: " + failure.message);
        }
        // Sent after a failure too, with an empty list, so a listener waiting for this path gets
        // an answer. It carries the path exactly as asked, even when that is empty, so the two can
        // be matched.
        const Json value{{"path", asked}, {"empty_dirs", dirs}};
        sendEvent(sessionId, {{"name", "empty_dirs"}, {"value", listingText(value)}, {"is_local", "false"}});
        return Json();
    });
    serveCall("session_read_dir_to_remove_recursive", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        // Looked up for local folders as well, since the listing is delivered through the session
        // in both cases.
        const auto peerId = sessionPeer(sessionId);
        const auto actId = argInt(args, 1);
        const auto path = argText(args, 2);
        const bool isRemote = argBool(args, 3);
        try {
            fs::path folder;
            std::string shown = path;
            if (isRemote) {
                const auto parts = remoteComponents(path);
                folder = sandboxPath(peerId, parts);
                if (path.empty()) shown = remotePath(parts);
            } else {
                folder = localFolder(path);
            }
            if (!fs::is_directory(folder)) throw CoreFailure("not_found", "Folder not found: " + shown);
            Json entries = Json::array();
            collectFiles(folder, "", isRemote ? '\\' : '/', entries);
            // The listing and a failure both carry actId, which ties them to the removal that
            // asked. Nothing is removed here.
            sendEvent(sessionId, {{"name", "file_dir"},
                                  {"value", listingText(listing(actId, shown, entries))},
                                  {"is_local", isRemote ? "false" : "true"}});
        } catch (const CoreFailure& failure) {
            sendJobError(sessionId, actId, failure.message);
        }
        return Json();
    });
}

} // namespace standin
