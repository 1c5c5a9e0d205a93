#pragma once

// File transfer of simulated sessions. This computer's side is the real file system (posix
// paths). The peer's side is a Windows computer whose drive C:\ is a sandbox folder,
// <home>/peers/<peer id>/files, with the home folder C:\Users\demo; nothing outside it is ever
// read or written for the peer. Names from either side are single path components: paths with
// "..", NUL or characters Windows refuses are rejected. Remote reads answer through the
// session's event stream ("file_dir", "empty_dirs", or "job_error" with the read's id).

#include "operation_registry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The sandbox folder of a peer (created on first use); throws CoreFailure for an ID that is not a
// single path component.
std::filesystem::path peerSandbox(const std::string& peerId);

// Throws CoreFailure "Path too long" for a path the system cannot name in one call.
void checkPathLength(const std::filesystem::path& path);

// One component of a peer path or a name handed in; throws CoreFailure for "", ".", "..", a
// separator, NUL or a character a Windows peer refuses.
void checkName(const std::string& name);

// A path of one side of a session, as the side names it, and the file of this computer behind it.
// The peer's side (isRemote) maps into its sandbox and never leaves it, not even through a link;
// this computer's paths must be absolute. Throws CoreFailure.
struct SidePath {
    std::filesystem::path file;
    std::string shown;
    bool isRemote = false;
    std::vector<std::string> parts; // below C:\ (peer side only)

    bool isPeerRoot() const { return isRemote && parts.empty(); }
    // The entry `name` inside this folder, checked again for the peer's side.
    SidePath child(const std::string& sessionId, const std::string& name) const;
    // Whether `path` (after links) is this entry's sandbox or inside it (peer side only).
    bool isInSandbox(const std::filesystem::path& path) const;
    // This entry under another name in the same folder.
    SidePath renamed(const std::string& sessionId, const std::string& name) const;
};
SidePath sidePath(const std::string& sessionId, const std::string& path, bool isRemote);

// Sends a session event (dropped when the session is gone).
void sendSessionEvent(const std::string& sessionId, const Json& event);
// The end of a job or file action, every value a text; `result` (JSON text, sent when not empty)
// tells what a folder job left out.
void sendJobError(const std::string& sessionId, std::int64_t id, const std::string& err,
                  std::optional<std::int64_t> fileNum = std::nullopt, const std::string& result = {});
void sendJobDone(const std::string& sessionId, std::int64_t id, std::optional<std::int64_t> fileNum,
                 double speed = 0, const std::string& result = {});

void registerFileOperations();

} // namespace standin
