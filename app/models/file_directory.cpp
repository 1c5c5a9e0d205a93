#include "models/file_directory.h"

#include "models/path_util.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <numeric>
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

// Asks for the entries a few places ahead of `i` (and their names' text) while entry `i` is read:
// a walk over a sorted listing reads memory in no order a processor would guess.
void prefetchAhead([[maybe_unused]] const QList<EntryPtr>& entries, [[maybe_unused]] qsizetype i) {
#if defined(__GNUC__)
    constexpr qsizetype kEntriesAhead = 16;
    constexpr qsizetype kNamesAhead = 8;
    if (i + kEntriesAhead < entries.size()) __builtin_prefetch(entries[i + kEntriesAhead].get());
    if (i + kNamesAhead < entries.size()) __builtin_prefetch(entries[i + kNamesAhead]->name.constData());
#endif
}

// What sorting reads of each entry, taken in one pass: the entries are scattered in memory, so each
// is visited once, not once per comparison or once per key. Names are lower-cased into one buffer.
class SortKeys {
public:
    explicit SortKeys(const QList<EntryPtr>& entries) {
        std::vector<qsizetype> starts;
        starts.reserve(std::size_t(entries.size()) + 1);
        _sizes.reserve(std::size_t(entries.size()));
        constexpr qsizetype kTypicalNameLength = 24;
        _buffer.reserve(entries.size() * kTypicalNameLength);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            prefetchAhead(entries, i);
            const auto& entry = *entries[i];
            (entry.entryType <= Entry::kDriveType ? folders : files).push_back(i);
            _sizes.push_back(entry.size);
            starts.push_back(_buffer.size());
            appendLower(entry.name);
        }
        starts.push_back(_buffer.size());
        _names.reserve(std::size_t(entries.size()));
        for (std::size_t i = 0; i + 1 < starts.size(); ++i)
            _names.emplace_back(_buffer.constData() + starts[i], starts[i + 1] - starts[i]);
    }
    SortKeys(const SortKeys&) = delete;
    SortKeys& operator=(const SortKeys&) = delete;

    QStringView name(qsizetype i) const { return _names[std::size_t(i)]; }
    std::int64_t size(qsizetype i) const { return _sizes[std::size_t(i)]; }

    std::vector<qsizetype> folders; // positions of folders and drives, in listing order
    std::vector<qsizetype> files;

private:
    // A name as QString::toLower gives it (one name may grow: "İ" becomes two units), plain ASCII
    // lowered here without a table.
    void appendLower(const QString& name) {
        const auto* units = reinterpret_cast<const char16_t*>(name.constData());
        if (!std::all_of(units, units + name.size(), [](char16_t c) { return c < 0x80; })) {
            _buffer += name.toLower();
            return;
        }
        const auto at = _buffer.size();
        _buffer.resize(at + name.size());
        auto* out = reinterpret_cast<char16_t*>(_buffer.data()) + at;
        for (qsizetype i = 0; i < name.size(); ++i)
            out[i] = units[i] >= u'A' && units[i] <= u'Z' ? char16_t(units[i] + (u'a' - u'A')) : units[i];
    }

    QString _buffer;
    std::vector<QStringView> _names; // into _buffer, once it is complete
    std::vector<std::int64_t> _sizes;
};

// Positions ordered by their text keys: UTF-16 units compared one by one, a key that is the start of
// another first, equal keys in position order. A most-significant-first sort on four units at a time
// held beside each position: a comparison reads no string, and a prefix the keys share (IMG_0001,
// report-...) costs one pass over them per four units instead of a walk in every comparison.
std::vector<qsizetype> orderOfTexts(const std::vector<QStringView>& keys) {
    struct Item {
        quint64 units; // the key's four units from the current depth, the first highest, zeros past its end
        qsizetype count; // how many of those four the key has
        qsizetype position;
    };
    const auto less = [](const Item& a, const Item& b) {
        if (a.units != b.units) return a.units < b.units;
        if (a.count != b.count) return a.count < b.count; // a key that ends here sorts before a longer one
        return a.position < b.position;
    };
    const auto chunk = [&keys](Item& item, qsizetype depth) {
        const auto key = keys[std::size_t(item.position)];
        item.units = 0;
        item.count = std::clamp<qsizetype>(key.size() - depth, 0, 4);
        for (qsizetype k = 0; k < 4; ++k)
            item.units = item.units << 16 | (k < item.count ? key[depth + k].unicode() : 0u);
    };
    const auto sameChunk = [](const Item& a, const Item& b) { return a.units == b.units && a.count == b.count; };

    std::vector<Item> items(keys.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].position = qsizetype(i);
    struct Range {
        std::size_t first;
        std::size_t last;
        qsizetype depth;
    };
    // A range holds keys equal up to its depth, in position order; ranges wait on a stack, not in a
    // recursion as deep as the longest shared prefix.
    std::vector<Range> pending{{0, items.size(), 0}};
    while (!pending.empty()) {
        const auto range = pending.back();
        pending.pop_back();
        const auto first = items.begin() + std::ptrdiff_t(range.first);
        const auto last = items.begin() + std::ptrdiff_t(range.last);
        for (auto it = first; it != last; ++it)
            chunk(*it, range.depth);
        if (std::adjacent_find(first, last, [&sameChunk](const Item& a, const Item& b) { return !sameChunk(a, b); }) !=
            last)
            std::sort(first, last, less);
        for (auto run = first; run != last;) {
            const auto runEnd =
                std::find_if(run + 1, last, [&sameChunk, &run](const Item& item) { return !sameChunk(item, *run); });
            if (run->count == 4 && runEnd - run > 1)
                pending.push_back({std::size_t(run - items.begin()), std::size_t(runEnd - items.begin()), range.depth + 4});
            run = runEnd;
        }
    }
    std::vector<qsizetype> order;
    order.reserve(items.size());
    for (const auto& item : items)
        order.push_back(item.position);
    return order;
}

// `positions` sorted by the text of each (equal texts keep their order).
template <typename TextOf> void sortByText(std::vector<qsizetype>& positions, TextOf textOf) {
    std::vector<QStringView> texts;
    texts.reserve(positions.size());
    for (const auto position : positions)
        texts.push_back(textOf(position));
    const auto order = orderOfTexts(texts);
    std::vector<qsizetype> sorted;
    sorted.reserve(positions.size());
    for (const auto i : order)
        sorted.push_back(positions[std::size_t(i)]);
    positions = std::move(sorted);
}

// `positions` sorted largest number first (equal numbers keep their order).
template <typename NumberOf> void sortLargestFirst(std::vector<qsizetype>& positions, NumberOf numberOf) {
    std::vector<std::pair<std::int64_t, qsizetype>> keyed;
    keyed.reserve(positions.size());
    for (const auto position : positions)
        keyed.emplace_back(numberOf(position), position);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        positions[i] = keyed[i].second;
}

// Appends the entries at `positions` to `out`, in reverse when descending; they are moved, never copied.
void moveEntries(QList<EntryPtr>& entries, const std::vector<qsizetype>& positions, bool ascending,
                 QList<EntryPtr>& out) {
    if (ascending)
        for (auto it = positions.begin(); it != positions.end(); ++it)
            out.push_back(std::move(entries[*it]));
    else
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            out.push_back(std::move(entries[*it]));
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
    QList<EntryPtr> sorted;
    sorted.reserve(entries.size());
    if (sort == SortBy::modified) {
        std::vector<qsizetype> positions(std::size_t(entries.size()));
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        sortLargestFirst(positions, [this](qsizetype i) { return entries[i]->modifiedTime; });
        moveEntries(entries, positions, ascending, sorted);
        entries = std::move(sorted);
        return;
    }
    SortKeys keys(entries);
    const auto name = [&keys](qsizetype i) { return keys.name(i); };
    sortByText(keys.folders, name);
    switch (sort) {
    case SortBy::type:
        sortByText(keys.files, [&keys](qsizetype i) { return extensionOf(keys.name(i)); });
        break;
    case SortBy::size:
        sortLargestFirst(keys.files, [&keys](qsizetype i) { return keys.size(i); });
        break;
    default:
        sortByText(keys.files, name);
        break;
    }
    moveEntries(entries, keys.folders, ascending, sorted);
    moveEntries(entries, keys.files, ascending, sorted);
    entries = std::move(sorted);
}

void FileDirectory::clear() {
    entries.clear();
    id = 0;
    path.clear();
}
