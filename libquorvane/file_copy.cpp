/*
 * Writes one file's data into a folder held open as a descriptor and puts it in place only once it
 * is whole. A caller opens the folders and the source, makes a PartFile, hands its descriptor to
 * copyData and then calls commit; without a commit, the destructor removes what was written.
 * copyData lets the kernel do the copying and falls back to a buffer for the rest of the file when
 * it cannot. Reads and writes carry explicit offsets, so none of them depends on a descriptor's
 * own position.
 */
#include "file_copy.h"

#include "operation_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace standin {
namespace {

constexpr std::size_t kNameMax = 255; // bytes of one name on the file systems this runs on
constexpr std::string_view kPartSuffix = ".part~";
constexpr std::size_t kCompareChunk = 256 * 1024;

// FNV-1a: the same tag for the same name in every run, so a left-over copy is found again.
std::uint32_t nameTag(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    // Bytes are taken as unsigned: with a signed char, those above 127 would bring sign bits into
    // the hash and give another tag.
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

bool preadAll(int fd, char* data, std::size_t size, off_t offset, std::size_t& got) {
    // Short reads are continued, so a true result with got below size means that the file ended
    // there.
    got = 0;
    while (got < size) {
        const auto n = ::pread(fd, data + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return true;
}

void pwriteAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const auto n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error is reported as a full disk; retrying it
        // could loop for ever.
        if (n <= 0) throw CoreFailure("write_failed", systemReason(n < 0 ? errno : ENOSPC));
        data += n;
        size -= std::size_t(n);
        offset += off_t(n);
    }
}

// Copies [offset, end) of one data segment; false when the kernel cannot copy between these files.
bool copyRangeInKernel(int in, int out, off_t& offset, off_t end, std::size_t step,
                       const std::function<void(std::int64_t)>& onStep) {
    while (offset < end) {
        // Both offsets start equal, which keeps the data at the same place in the copy. The call
        // moves only these two variables, and offset advances by what was really copied.
        loff_t from = offset;
        loff_t to = offset;
        const auto length = std::min<std::size_t>(step, std::size_t(end - offset));
        const auto n = ::copy_file_range(in, &from, out, &to, length, 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean that this pair of files cannot be copied this way, not that the copy
        // failed. offset already counts what went through, so the caller can carry on from there.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return false;
        if (n < 0) throw CoreFailure("write_failed", systemReason(errno));
        if (n == 0) return true; // the source got shorter while it was copied
        offset += off_t(n);
        onStep(n);
    }
    return true;
}

void copyRangeThroughBuffer(int in, int out, off_t& offset, off_t end, std::size_t step,
                            std::vector<char>& buffer, const std::function<void(std::int64_t)>& onStep) {
    // The buffer only grows and belongs to the caller, so later ranges and files reuse it.
    if (buffer.size() < step) buffer.resize(step);
    while (offset < end) {
        std::size_t got = 0;
        if (!preadAll(in, buffer.data(), std::min<std::size_t>(step, std::size_t(end - offset)), offset, got))
            throw CoreFailure("read_failed", systemReason(errno));
        if (got == 0) return;
        pwriteAll(out, buffer.data(), got, offset);
        offset += off_t(got);
        onStep(std::int64_t(got));
    }
}

} // namespace

std::string systemReason(int error) {
    if (error == ELOOP) return "A symbolic link is in the way";
    if (error == ENAMETOOLONG) return "Path too long";
    return std::strerror(error);
}

UniqueFd openFolderAt(int folder, const std::string& name) {
    return UniqueFd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd openFileAt(int folder, const std::string& name) {
    return UniqueFd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

UniqueFd openFolderChain(int root, const std::vector<std::string>& parts, bool create, bool* created) {
    // Works on a duplicate, so that closing each folder on the way down leaves the caller's root
    // open.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const auto& part : parts) {
        if (!current) throw CoreFailure("read_failed", systemReason(errno));
        auto next = openFolderAt(current.get(), part);
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), 0755) == 0) {
                if (created) *created = true;
            } else if (errno != EEXIST) {
                // EEXIST means that something took the name since the failed open. The second open
                // below decides whether it is a usable folder, and created is not set for it.
                throw CoreFailure("write_failed", systemReason(errno));
            }
            next = openFolderAt(current.get(), part);
        }
        current = std::move(next);
    }
    if (!current) throw CoreFailure(create ? "write_failed" : "read_failed", systemReason(errno));
    return current;
}

std::string temporaryName(const std::string& name) {
    // The suffix takes 6 bytes, so names of up to 249 bytes are kept whole.
    if (name.size() + kPartSuffix.size() <= kNameMax) return name + std::string(kPartSuffix);
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", unsigned(nameTag(name)));
    // Leaves 255 - 6 - 9 = 240 bytes for the start of the name. If a three-byte character fills
    // bytes 239 to 241, byte 240 is a continuation byte, so keep drops to 239 and the result has
    // 254 bytes.
    auto keep = kNameMax - kPartSuffix.size() - std::strlen(tag);
    while (keep > 0 &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) // not inside a UTF-8 character
        --keep;
    return name.substr(0, keep) + tag + std::string(kPartSuffix);
}

bool sameContent(int left, int right) {
    struct stat a {
    }, b{};
    // Anything but two regular files of equal size differs without a read. Two empty files are
    // equal, as the loop below is not entered.
    if (::fstat(left, &a) != 0 || ::fstat(right, &b) != 0 || !S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) ||
        a.st_size != b.st_size)
        return false;
    std::vector<char> x(kCompareChunk), y(kCompareChunk);
    for (off_t offset = 0; offset < a.st_size;) {
        std::size_t gotX = 0, gotY = 0;
        if (!preadAll(left, x.data(), x.size(), offset, gotX) ||
            !preadAll(right, y.data(), y.size(), offset, gotY) || gotX != gotY ||
            !std::equal(x.begin(), x.begin() + std::ptrdiff_t(gotX), y.begin()))
            return false;
        // Both files were cut short at the same place during the comparison; without this the loop
        // would never advance.
        if (gotX == 0) break;
        offset += off_t(gotX);
    }
    return true;
}

PartFile::PartFile(int folder, const std::string& targetName, bool direct)
    : _folder(folder), _target(targetName), _name(direct ? targetName : temporaryName(targetName)) {
    const auto create = [this] {
        return UniqueFd(
            ::openat(_folder, _name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    };
    _fd = create();
    // Only a temporary name may be cleared away and tried again. With the target's own name an
    // existing file is an error and stays untouched.
    if (!_fd && errno == EEXIST && _name != _target && ::unlinkat(_folder, _name.c_str(), 0) == 0)
        _fd = create(); // left over
    // Throwing here means that the destructor does not run, so a file that this object did not
    // create is not removed.
    if (!_fd) throw CoreFailure("write_failed", systemReason(errno));
}

PartFile::~PartFile() {
    _fd.reset();
    if (!_committed) ::unlinkat(_folder, _name.c_str(), 0);
}

void PartFile::commit(const struct stat& source) {
    // The time is set after the data is written, since a later write would change it again. The
    // access time is left alone.
    const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    ::futimens(_fd.get(), times);
    // The descriptor is taken out of _fd so that the result of close can be checked, as some file
    // systems report a failed write only there, and so that the destructor does not close it a
    // second time.
    const int fd = std::exchange(_fd, UniqueFd()).release();
    if (::close(fd) != 0) throw CoreFailure("write_failed", systemReason(errno));
    if (_name != _target && ::renameat(_folder, _name.c_str(), _folder, _target.c_str()) != 0)
        throw CoreFailure("write_failed", "Cannot replace the file: " + systemReason(errno));
    // Set last: if the close or the rename fails, the destructor still removes the file.
    _committed = true;
}

void copyData(int in, int out, const struct stat& source, std::size_t step, std::vector<char>& buffer,
              const std::function<void(std::int64_t)>& onStep) {
    std::int64_t size = source.st_size;
    // Only a file with fewer blocks than bytes can hold holes: the others are copied without asking.
    const bool mayHaveHoles = std::int64_t(source.st_blocks) * 512 < size;
    bool inKernel = true;
    off_t offset = 0;
    while (offset < size) {
        off_t dataStart = offset;
        off_t dataEnd = size;
        if (mayHaveHoles) {
            // For a 1 MiB file with data only in its first 4096 bytes, the first round copies 0 to
            // 4096. The second finds no more data, reports 1044480 bytes as passed over and ends
            // the loop.
            dataStart = ::lseek(in, offset, SEEK_DATA);
            if (dataStart < 0) dataStart = errno == ENXIO ? size : offset; // ENXIO: only a hole is left
            dataStart = std::min<off_t>(dataStart, size);
            if (dataStart > offset) {
                onStep(dataStart - offset);
                offset = dataStart;
                continue;
            }
            dataEnd = ::lseek(in, offset, SEEK_HOLE);
            dataEnd = dataEnd < 0 ? size : std::min<off_t>(dataEnd, size);
        }
        const off_t before = offset;
        // Once the kernel has refused, inKernel stays false for the whole file. The buffer copy
        // starts at the offset where the kernel stopped, so nothing is copied or reported twice.
        if (inKernel) inKernel = copyRangeInKernel(in, out, offset, dataEnd, step, onStep);
        if (!inKernel) copyRangeThroughBuffer(in, out, offset, dataEnd, step, buffer, onStep);
        // A range that ended early but made some progress gets another round; only one without
        // progress proves the end of the source.
        if (offset < dataEnd && offset == before) { // the source got shorter: the copy ends where it did
            size = offset;
            break;
        }
    }
    // A trailing hole is no data segment: the length comes from here.
    if (mayHaveHoles && ::ftruncate(out, off_t(size)) != 0)
        throw CoreFailure("write_failed", systemReason(errno));
}

} // namespace standin
