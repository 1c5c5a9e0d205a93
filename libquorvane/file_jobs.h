#pragma once

// Transfer jobs and file actions of simulated file-transfer sessions. A transfer (transfer_job.h)
// copies real files between this computer and the peer's sandbox on a thread of its own and reports
// on the session's stream: "update_folder_files" for a folder, "job_progress" while it copies,
// "override_file_confirm" before it would replace a file (and waits for the answer), then "job_done"
// or "job_error" (every value a text). A folder job's end carries "result" when it left anything
// out; it ends with "job_error" when a file failed. A file lands under a temporary name and replaces
// the target only when complete, so a cancelled or failed copy never leaves half a file. Creating,
// renaming and removing answer with "job_done" or "job_error" of the action's id. The configuration
// key "file_transfer_rate" (bytes per second) slows transfers down for tests and demos.

#include <string>

namespace standin {

void registerFileJobOperations();
// Test control: every running transfer of the session stops mid-copy, fails with "Connection
// interrupted" and comes back as "load_last_job" from the file it had reached; how many stopped.
int interruptTransfers(const std::string& sessionId);

} // namespace standin
