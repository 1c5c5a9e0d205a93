#include "models/file_directory.h"

#include "models/path_util.h"

#include <QStringList>
#include <QStringView>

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

QStringView extensionOf(QStringView lowerName) {
    const auto dot = lowerName.lastIndexOf(u'.');
    return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// The lower-cased names of a group, in one buffer: sorting neither allocates per entry nor
// chases a pointer per comparison.
class LowerNames {
public:
    explicit LowerNames(const QList<EntryPtr>& group) {
        qsizetype length = 0;
        for (const auto& entry : group)
            length += entry->name.size();
        _buffer.reserve(length);
        for (const auto& entry : group)
            _buffer += entry->name;
        _buffer = std::move(_buffer).toLower();
        _names.reserve(std::size_t(group.size()));
        if (_buffer.size() == length) { // no letter grew when lower-cased: each name keeps its place
            qsizetype at = 0;
            for (const auto& entry : group) {
                _names.emplace_back(_buffer.constData() + at, entry->name.size());
                at += entry->name.size();
            }
            return;
        }
        for (const auto& entry : group)
            _separate << entry->name.toLower();
        for (const auto& name : std::as_const(_separate))
            _names.emplace_back(name);
    }
    LowerNames(const LowerNames&) = delete;
    LowerNames& operator=(const LowerNames&) = delete;

    QStringView operator[](qsizetype i) const { return _names[std::size_t(i)]; }

private:
    QString _buffer;
    QStringList _separate;
    std::vector<QStringView> _names; // into _buffer or _separate
};

int compareKeys(QStringView a, QStringView b) {
    return a.compare(b);
}
int compareKeys(std::int64_t a, std::int64_t b) {
    return (a > b) - (a < b);
}

// Sorts one group ascending by the key of each position (a text or a number), equal keys in their
// old order, then reverses it when descending. Each key is taken once, not once per comparison,
// and the entries are moved, never copied.
template <typename KeyAt> void sortGroup(QList<EntryPtr>& group, KeyAt keyAt, bool ascending) {
    struct Keyed {
        decltype(keyAt(qsizetype())) key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(group.size()));
    for (qsizetype i = 0; i < group.size(); ++i)
        keyed.push_back({keyAt(i), i});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = compareKeys(a.key, b.key);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    QList<EntryPtr> sorted;
    sorted.reserve(group.size());
    for (const auto& item : keyed)
        sorted.push_back(std::move(group[item.index]));
    if (!ascending) std::reverse(sorted.begin(), sorted.end());
    group = std::move(sorted);
}

void sortByName(QList<EntryPtr>& group, bool ascending) {
    const LowerNames names(group);
    sortGroup(
        group, [&names](qsizetype i) { return names[i]; }, ascending);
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
            entries, [this](qsizetype i) { return -entries[i]->modifiedTime; }, ascending);
        return;
    }
    QList<EntryPtr> folders;
    QList<EntryPtr> files;
    for (auto& entry : entries)
        (entry->entryType <= Entry::kDriveType ? folders : files) << std::move(entry);
    sortByName(folders, ascending);
    switch (sort) {
    case SortBy::type: {
        const LowerNames names(files);
        sortGroup(
            files, [&names](qsizetype i) { return extensionOf(names[i]); }, ascending);
        break;
    }
    case SortBy::size:
        sortGroup(
            files, [&files](qsizetype i) { return -files[i]->size; }, ascending);
        break;
    default:
        sortByName(files, ascending);
        break;
    }
    folders.append(std::move(files));
    entries = std::move(folders);
}

void FileDirectory::clear() {
    entries.clear();
    id = 0;
    path.clear();
}
