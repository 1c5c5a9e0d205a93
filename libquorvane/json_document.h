#pragma once

// A store's content kept in one file: a JSON object (JsonDocument) or one whose tables keep their
// entries as text (StoreDocument<TabledObject>). Every change is written atomically (temporary file
// with mode 0600, flushed, renamed over the old one), so a crash mid-write leaves the previous file
// intact. A file that does not hold a JSON object is moved aside and logged, never overwritten.
// Several processes (main window, connection manager) share a home folder: a change made
// elsewhere is re-read before use, and read-modify-write runs under a lock file so that no
// process writes back a stale copy over another's change. Temporary files left by a writer that was
// killed are removed when the document is opened. A change is made on the content in place: a store
// of thousands of peers is neither parsed again nor copied whole for each change while it is current.

#include "operation_registry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

template <typename Content> class StoreDocument {
public:
    // `beforeWrite`, when given, runs on every content about to be written (after the change), so
    // that a store can bring old forms of its values up to date on its next write.
    using WriteFilter = std::function<void(Content&)>;
    // `empty` is the content while there is no file.
    StoreDocument(std::filesystem::path file, Content empty, WriteFilter beforeWrite = {});

    const std::filesystem::path& file() const { return _file; }
    // Runs `reader` on the current content under the document's lock.
    template <typename Reader> auto read(Reader&& reader) const {
        std::lock_guard lock(_mutex);
        refresh();
        return reader(static_cast<const Content&>(_data));
    }
    // Runs `change` on the content and writes it. A failed change or write throws (CoreFailure for
    // the write) and leaves both file and memory as they were.
    void update(const std::function<void(Content&)>& change);

private:
    struct Stamp {
        std::uint64_t inode = 0, size = 0;
        std::int64_t modifiedNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const std::filesystem::path& file);
    void refresh() const; // under _mutex
    // Takes the file's bytes (none: no file) as the current content; a text that is not a JSON
    // object is set aside and reads as no file. Returns the bytes kept. Under _mutex.
    std::optional<std::string> adopt(std::optional<std::string> text) const;
    // Takes the lock file shared with other processes; the descriptor's close releases it.
    int lockFile() const;
    void removeLeftoverTemporaries() const;

    std::filesystem::path _file;
    WriteFilter _beforeWrite;
    const Content _empty;
    mutable std::mutex _mutex;
    mutable Content _data;
    mutable Stamp _stamp;
    // A fingerprint of the bytes `_data` was read from or written as; none while there is no file.
    mutable std::optional<std::size_t> _digest;
};

class JsonDocument : public StoreDocument<Json> {
public:
    explicit JsonDocument(std::filesystem::path file, WriteFilter beforeWrite = {})
        : StoreDocument(std::move(file), Json::object(), std::move(beforeWrite)) {}
};

// Loads a JSON object; a missing file gives an empty object, a corrupt one is set aside.
Json loadJsonObject(const std::filesystem::path& file);
// The atomic write used by JsonDocument.
void saveJsonObject(const std::filesystem::path& file, const Json& value);
// Parses JSON text from outside; text that is not JSON or nests deeper than `maxDepth` gives a
// discarded value (deep nesting would exhaust the stack of every recursive walk over the value).
Json parseBoundedJson(std::string_view text, int maxDepth = 64);
// Throws CoreFailure("invalid_argument") when `text` is not valid UTF-8.
void requireUtf8(std::string_view text, std::string_view what);

} // namespace standin
