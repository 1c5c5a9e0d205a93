#pragma once

// File transfer of simulated sessions. This computer's side is the real file system (posix
// paths). The peer's side is a Windows computer whose drive C:\ is a sandbox folder,
// <home>/peers/<peer id>/files, with the home folder C:\Users\demo; nothing outside it is ever
// read or written for the peer. Names from either side are single path components: paths with
// "..", NUL or characters Windows refuses are rejected. Remote reads answer through the
// session's event stream ("file_dir", "empty_dirs", or "job_error" with the read's id).

#include <filesystem>
#include <string>

namespace standin {

// The sandbox folder of a peer (created on first use); throws CoreFailure for an ID that is not a
// single path component.
std::filesystem::path peerSandbox(const std::string& peerId);

void registerFileOperations();

} // namespace standin
