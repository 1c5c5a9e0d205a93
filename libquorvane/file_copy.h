#pragma once

// Copying one file between folders held open as descriptors, as a transfer job does it: no name is
// followed through a link, the data lands under a temporary name that fits the file system's name
// limit, holes stay holes, and the target is replaced only by a complete copy.

#include "unique_fd.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace standin {

// The folder or file `name` inside `folder`, never through a link; an invalid descriptor with errno
// set when it cannot be opened. A file is opened without blocking, so a FIFO cannot hang the job.
UniqueFd openFolderAt(int folder, const std::string& name);
UniqueFd openFileAt(int folder, const std::string& name);
// The folder reached from `root` by `parts`, each opened without following a link; missing ones are
// made when `create` is set, and `created` then tells whether any was. Throws CoreFailure.
UniqueFd openFolderChain(int root, const std::vector<std::string>& parts, bool create,
                         bool* created = nullptr);

// Why a system call failed, as the job reports it.
std::string systemReason(int error);

// The name a copy is written under until it is complete: "<name>.part~", or for a name too long for
// that, its start (cut between characters) with a tag of the whole name, so it still fits 255 bytes.
std::string temporaryName(const std::string& name);

// Whether two open files hold the same bytes.
bool sameContent(int left, int right);

// The file one copy writes in `folder` (held open by the caller): created exclusively and without
// following links, removed again unless it was committed. It is a temporary name, renamed over the
// target when complete; in a folder the job made itself (`direct`), where nothing can be replaced,
// the target's own name.
class PartFile {
public:
    PartFile(int folder, const std::string& targetName, bool direct = false);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    int fd() const { return _fd.get(); }
    // Gives the copy the source's modification time, closes it and renames it to the target's name
    // (when it has another); throws CoreFailure on failure.
    void commit(const struct stat& source);

private:
    int _folder;
    std::string _target;
    std::string _name;
    UniqueFd _fd;
    bool _committed = false;
};

// Copies `in` (whose status is `source`) into `out` at the same offsets: only the data segments are
// copied, so the holes of a sparse source stay holes, and `out` ends at the source's size. At most
// `step` bytes go per call; `onStep(bytes)` follows each step and each hole passed over, and may
// throw to stop. `buffer` is used when the kernel cannot copy between the two files itself. Throws
// CoreFailure.
void copyData(int in, int out, const struct stat& source, std::size_t step, std::vector<char>& buffer,
              const std::function<void(std::int64_t)>& onStep);

} // namespace standin
