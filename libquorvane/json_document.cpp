#include "json_document.h"

#include "standin_log.h"
#include "tabled_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

namespace standin {
namespace {

namespace fs = std::filesystem;

void setAside(const fs::path& file, std::string_view reason) {
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    fs::path aside = file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code error;
    fs::rename(file, aside, error);
    log("store file " + file.string() + " is corrupt (" + std::string(reason) + "); kept as " +
        (error ? std::string("it is (could not move: ") + error.message() + ")" : aside.filename().string()));
}

void writeAll(int fd, const std::string& text, const fs::path& file) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CoreFailure("io", "Failed to write " + file.string() + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
}

// The file's bytes; none when there is no file to read.
std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    in.seekg(0, std::ios::end);
    if (const auto size = in.tellg(); size > 0) text.reserve(std::size_t(size));
    in.seekg(0, std::ios::beg);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text;
}

// The forms of a store's content: `takeText` takes a stored text as the content and, when it does
// not hold a JSON object, says why; `storedText` is the text the content is stored as.
std::optional<std::string_view> takeText(Json& content, const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return "not JSON";
    if (!value.is_object()) return "not a JSON object";
    content = std::move(value);
    return std::nullopt;
}

std::optional<std::string_view> takeText(TabledObject& content, const std::string& text) {
    return content.assign(text);
}

std::string storedText(const Json& content) {
    return content.dump(2) + "\n";
}

std::string storedText(const TabledObject& content) {
    return content.text();
}

// A fingerprint of a store's bytes, to tell whether another process rewrote it. Not a secret, and
// cheap: a store is read at every start, where loading the crypto library would cost more.
std::size_t digestOf(const std::string& text) {
    return std::hash<std::string_view>{}(text) ^ text.size();
}

void writeText(const fs::path& file, const std::string& text) {
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw CoreFailure("io", "Failed to create " + temp.string() + ": " + std::strerror(errno));
    try {
        ::fchmod(fd, 0600); // the umask may have narrowed it, never widened; be exact anyway
        writeAll(fd, text, temp);
        if (::fsync(fd) != 0)
            throw CoreFailure("io", "Failed to flush " + temp.string() + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temp.c_str());
        throw CoreFailure("io", "Failed to replace " + file.string() + ": " + reason);
    }
    // The rename itself must reach the disk before the change counts as stored.
    if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Json parseBoundedJson(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return Json(Json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return Json::parse(text, nullptr, false);
}

void requireUtf8(std::string_view text, std::string_view what) {
    try {
        (void)Json(std::string(text)).dump();
    } catch (const Json::exception&) {
        throw CoreFailure("invalid_argument", std::string(what) + " is not valid UTF-8");
    }
}

Json loadJsonObject(const fs::path& file) {
    const auto text = readText(file);
    Json value = Json::object();
    if (!text) return value;
    if (const auto whyNot = takeText(value, *text)) setAside(file, *whyNot);
    return value;
}

void saveJsonObject(const fs::path& file, const Json& value) {
    writeText(file, storedText(value));
}

template <typename Content>
StoreDocument<Content>::StoreDocument(fs::path file, Content empty, WriteFilter beforeWrite)
    : _file(std::move(file)), _beforeWrite(std::move(beforeWrite)), _empty(std::move(empty)), _data(_empty) {
    std::lock_guard lock(_mutex);
    removeLeftoverTemporaries();
    refresh();
}

template <typename Content>
int StoreDocument<Content>::lockFile() const {
    fs::path lockPath = _file;
    lockPath += ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        throw CoreFailure("io", "Failed to open " + lockPath.string() + ": " + std::strerror(errno));
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return lockFd;
}

template <typename Content>
void StoreDocument<Content>::removeLeftoverTemporaries() const {
    // Every writer holds the lock while its temporary file exists, so under the lock any temporary
    // file is a leftover of a writer that was killed.
    std::error_code error;
    if (!fs::is_directory(_file.parent_path(), error)) return;
    int lockFd = -1;
    try {
        lockFd = lockFile();
    } catch (const CoreFailure& failure) {
        log("cannot clean temporary files of " + _file.string() + ": " + failure.message);
        return;
    }
    const std::string prefix = _file.filename().string() + ".tmp-";
    for (fs::directory_iterator it(_file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& candidate = it->path();
        if (candidate.filename().string().starts_with(prefix) && it->is_regular_file(error)) {
            std::error_code removeError;
            fs::remove(candidate, removeError);
        }
    }
    ::close(lockFd);
}

template <typename Content>
typename StoreDocument<Content>::Stamp StoreDocument<Content>::stampOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

template <typename Content>
void StoreDocument<Content>::refresh() const {
    const Stamp now = stampOf(_file);
    if (now == _stamp) return;
    adopt(readText(_file));
}

template <typename Content>
std::optional<std::string> StoreDocument<Content>::adopt(std::optional<std::string> text) const {
    _data = _empty;
    if (text) {
        if (const auto whyNot = takeText(_data, *text)) {
            setAside(_file, *whyNot); // either form leaves the content empty
            text.reset(); // a corrupt file was set aside: there is none now
        }
    }
    _digest = text ? std::optional(digestOf(*text)) : std::nullopt;
    _stamp = stampOf(_file);
    return text;
}

template <typename Content>
void StoreDocument<Content>::update(const std::function<void(Content&)>& change) {
    std::lock_guard lock(_mutex);
    const int lockFd = lockFile();
    try {
        // Another process may have replaced the file with one of the same inode number, size and
        // time (inode numbers are reused at once), so the stamp cannot tell: the bytes do.
        std::optional<std::string> text = readText(_file);
        if ((text ? std::optional(digestOf(*text)) : std::nullopt) != _digest)
            text = adopt(std::move(text));
        else
            _stamp = stampOf(_file);
        try {
            change(_data);
            if (_beforeWrite) _beforeWrite(_data);
            std::string next = storedText(_data);
            if (!text || next != *text) {
                writeText(_file, next);
                _digest = digestOf(next);
                _stamp = stampOf(_file);
            }
        } catch (...) {
            adopt(std::move(text)); // the file is as it was: so is memory
            throw;
        }
    } catch (...) {
        ::close(lockFd); // closing releases the lock
        throw;
    }
    ::close(lockFd);
}

template class StoreDocument<Json>;
template class StoreDocument<TabledObject>;

} // namespace standin
