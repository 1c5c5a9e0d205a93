#include "models/file_directory.h"

#include "models/path_util.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const Json& requireKey(const Json& map, const char* key) {
    if (!map.is_object()) throw std::invalid_argument("listing value is not an object");
    const auto it = map.find(key);
    if (it == map.end()) throw std::invalid_argument(std::string("missing key \"") + key + "\"");
    return *it;
}

std::int64_t requireInt(const Json& map, const char* key) {
    const auto& value = requireKey(map, key);
    if (!value.is_number_integer())
        throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
    return value.get<std::int64_t>();
}

QString requireText(const Json& map, const char* key) {
    const auto& value = requireKey(map, key);
    if (!value.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(value.get<std::string>());
}

QString extensionOf(const QString& lowerName) {
    const auto dot = lowerName.lastIndexOf(u'.');
    return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// Sorts one group ascending by `key` (a QString or a number), then reverses it when descending.
// Each entry's key is computed once, not once per comparison.
template <typename Key> void sortGroup(QList<EntryPtr>& group, Key key, bool ascending) {
    using KeyType = decltype(key(std::declval<const Entry&>()));
    std::vector<std::pair<KeyType, EntryPtr>> keyed;
    keyed.reserve(group.size());
    for (auto& entry : group)
        keyed.emplace_back(key(*entry), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < group.size(); ++i)
        group[i] = std::move(keyed[std::size_t(i)].second);
    if (!ascending) std::reverse(group.begin(), group.end());
}

} // namespace

QDateTime Entry::lastModified() const {
    return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000, Qt::LocalTime);
}

Entry Entry::fromJson(const Json& map) {
    Entry entry;
    entry.entryType = int(requireInt(map, "entry_type"));
    entry.modifiedTime = requireInt(map, "modified_time");
    entry.name = requireText(map, "name");
    entry.size = requireInt(map, "size");
    return entry;
}

QString sortByDisplayText(SortBy sort) {
    switch (sort) {
    case SortBy::name:
        return u"Name"_qs;
    case SortBy::type:
        return u"Type"_qs;
    case SortBy::modified:
        return u"Modified"_qs;
    case SortBy::size:
        return u"Size"_qs;
    }
    return {};
}

FileDirectory FileDirectory::fromJson(const Json& map) {
    FileDirectory directory;
    directory.id = requireInt(map, "id");
    directory.path = requireText(map, "path");
    const auto& entries = requireKey(map, "entries");
    if (!entries.is_array()) throw std::invalid_argument("\"entries\" is not a list");
    for (const auto& element : entries)
        directory.entries << std::make_shared<Entry>(Entry::fromJson(element));
    return directory;
}

FileDirectory FileDirectory::fromJsonText(const QString& text) {
    return fromJson(Json::parse(text.toStdString()));
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort) {
    for (auto& entry : entries)
        entry->path = PathUtil::join(path, entry->name, isWindows);
    if (sort) changeSortStyle(*sort);
}

void FileDirectory::changeSortStyle(SortBy sort, bool ascending) {
    if (sort == SortBy::modified) {
        sortGroup(
            entries, [](const Entry& e) { return -e.modifiedTime; }, ascending);
        return;
    }
    QList<EntryPtr> folders;
    QList<EntryPtr> files;
    for (const auto& entry : entries)
        (entry->entryType <= Entry::kDriveType ? folders : files) << entry;
    const auto byName = [](const Entry& e) { return e.name.toLower(); };
    sortGroup(folders, byName, ascending);
    switch (sort) {
    case SortBy::type:
        sortGroup(
            files, [](const Entry& e) { return extensionOf(e.name.toLower()); }, ascending);
        break;
    case SortBy::size:
        sortGroup(
            files, [](const Entry& e) { return -e.size; }, ascending);
        break;
    default:
        sortGroup(files, byName, ascending);
        break;
    }
    entries = folders + files;
}

void FileDirectory::clear() {
    entries.clear();
    id = 0;
    path.clear();
}
