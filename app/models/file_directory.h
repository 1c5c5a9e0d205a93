#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>

// One file, folder or drive of a listing. Kinds are told apart only by comparing entryType with 3.
// Entries are held by pointer: two entries are the same only when they are the same object.
struct Entry {
    static constexpr int kDriveType = 3;

    int entryType = 4;
    std::int64_t modifiedTime = 0; // whole seconds since the Unix epoch
    QString name;
    QString path; // full path, set by FileDirectory::format; not part of the JSON
    std::int64_t size = 0;
    // False for a peer's name that is no single valid name on its side (a control character, a
    // separator, ".."): the entry is shown, but never selected, opened or named in a request.
    bool hasValidName = true;

    bool isFolder() const { return entryType < kDriveType; }
    bool isDrive() const { return entryType == kDriveType; }
    bool isFile() const { return entryType > kDriveType; }
    QDateTime lastModified() const;

    // One element of a listing's "entries"; throws std::invalid_argument on a missing or mistyped key.
    static Entry fromJson(const nlohmann::ordered_json& map);
};
using EntryPtr = std::shared_ptr<Entry>;

enum class SortBy { name, type, modified, size };
// "Name", "Type", "Modified", "Size".
QString sortByDisplayText(SortBy sort);

// One listing. id is 0 for an ordinary listing, a job id when it answers a read made for a job.
struct FileDirectory {
    std::int64_t id = 0;
    QString path;
    QList<EntryPtr> entries;

    // Throws std::invalid_argument (whole listing or nothing) on a missing or mistyped key.
    static FileDirectory fromJson(const nlohmann::ordered_json& map);
    // Parses JSON text first; throws on text that is not JSON as well.
    static FileDirectory fromJsonText(const QString& text);

    // Sets every entry's full path, then sorts ascending by `sort` when one is given.
    void format(bool isWindows, std::optional<SortBy> sort);
    // Folders (and drives) first except under `modified`; "ascending" is A to Z, largest first,
    // newest first.
    void changeSortStyle(SortBy sort, bool ascending = true);
    void clear();
};

// The options of one pane.
struct DirectoryOptions {
    QString home;
    bool showHidden = false;
    bool isWindows = false;

    void clear() { *this = DirectoryOptions{}; }
};

// A pane's current options and listing, referenced (not copied) for the other pane.
struct DirectoryData {
    DirectoryOptions& options;
    FileDirectory& directory;
};

// What a pane's location area shows.
enum class LocationStatus { bread, pathLocation, fileSearchBar };
