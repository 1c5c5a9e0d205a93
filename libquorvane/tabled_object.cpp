/*
 * Keeps a JSON object in memory with chosen members held as tables, in which each ID has its entry
 * as compact JSON text that is parsed only when needed. assign() streams text through
 * TabledObjectBuilder, which fills the tables entry by entry, and text() writes everything back
 * indented without building a tree of a table. Members and entries are found by linear search from
 * the front. Pointers to them must not be kept across calls that add, erase or replace what they
 * point at.
 */
#include "tabled_object.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

namespace standin {
namespace {

constexpr int kIndentStep = 2;

void appendIndent(std::string& out, int indent) {
    out += '\n';
    out.append(std::size_t(indent), ' ');
}

// Appends compact JSON text (as dump() writes it) as dump(2) writes the same value nested at
// `indent`: the two differ only in the space around structure, never inside strings.
void appendPretty(std::string& out, std::string_view compact, int indent) {
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
        case '"': {
            std::size_t end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The text has to be complete JSON, because the scan relies on finding the
            // closing quote.
            while (compact[end] != '"')
                end += compact[end] == '\\' ? 2 : 1;
            out.append(compact.substr(i, end + 1 - i));
            i = end;
            break;
        }
        case '{':
        case '[':
            out += c;
            // Empty containers stay together as {} or []. The closing bracket is consumed here,
            // since the case below would lower an indent that was not raised.
            if (compact[i + 1] == '}' || compact[i + 1] == ']') {
                out += compact[++i];
            } else {
                indent += kIndentStep;
                appendIndent(out, indent);
            }
            break;
        case '}':
        case ']':
            indent -= kIndentStep;
            appendIndent(out, indent);
            out += c;
            break;
        case ',':
            out += ',';
            appendIndent(out, indent);
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
}

void appendKey(std::string& out, std::string_view key) {
    // Going through Json quotes and escapes the key.
    out += Json(key).dump();
    out += ": ";
}

void appendTable(std::string& out, const JsonTable& table, int indent) {
    if (table.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    table.forEach([&out, &first, indent](std::string_view id, std::string_view text) {
        if (!first) out += ',';
        first = false;
        appendIndent(out, indent + kIndentStep);
        appendKey(out, id);
        // The entry continues from the depth of its ID: for a table at indent 2, IDs stand at 4
        // and the members of an entry at 6.
        appendPretty(out, text, indent + kIndentStep);
    });
    appendIndent(out, indent);
    out += '}';
}

} // namespace

std::string JsonTable::compact(const Json& entry) {
    std::string text = entry.dump();
    text.shrink_to_fit(); // kept for as long as the store: no spare capacity per entry
    return text;
}

const JsonTable::Entry* JsonTable::find(std::string_view id) const {
    const auto it = std::find_if(_entries.begin(), _entries.end(), [id](const Entry& entry) { return entry.id == id; });
    return it == _entries.end() ? nullptr : &*it;
}

JsonTable::Entry* JsonTable::find(std::string_view id) {
    // Casting the result back is allowed because this overload runs only on a table that is not
    // const.
    return const_cast<Entry*>(std::as_const(*this).find(id));
}

// Null when the ID is absent. The pointer leads into the table, so a later append, erase or change
// can invalidate it.
const std::string* JsonTable::text(std::string_view id) const {
    const Entry* entry = find(id);
    return entry ? &entry->text : nullptr;
}

std::optional<Json> JsonTable::get(std::string_view id) const {
    const std::string* found = text(id);
    if (!found) return std::nullopt;
    return Json::parse(*found);
}

void JsonTable::change(std::string_view id, const std::function<void(Json&)>& change) {
    Entry* entry = find(id);
    // An ID that is not in the table yet starts as null, and is added only after the callback has
    // returned.
    Json value = entry ? Json::parse(entry->text) : Json();
    // The entry was looked up before this call, so the callback must not add to or erase from the
    // same table. If it throws, the stored text stays as it was.
    change(value);
    std::string text = compact(value);
    if (entry)
        entry->text = std::move(text);
    else
        _entries.push_back({std::string(id), std::move(text)});
}

void JsonTable::set(std::string_view id, const Json& entry) {
    std::string text = compact(entry); // before the entry is touched: a value that cannot be written keeps nothing
    if (Entry* found = find(id))
        found->text = std::move(text);
    else
        _entries.push_back({std::string(id), std::move(text)});
}

void JsonTable::append(std::string id, const Json& entry) {
    // Unlike set(), this does not look for the ID first, so the caller must know it is new: find()
    // would stop at the earlier entry and never reach a duplicate.
    _entries.push_back({std::move(id), compact(entry)});
}

void JsonTable::erase(std::string_view id) {
    std::erase_if(_entries, [id](const Entry& entry) { return entry.id == id; });
}

// Builds a TabledObject from the events of the JSON parser, one table entry at a time, so that no
// tree of a whole table stands in memory while it is read.
class TabledObjectBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit TabledObjectBuilder(TabledObject& out) : _out(out) {}

    // Whether the text held a JSON value that is not an object.
    bool isOtherValue() const { return _sawRoot && !_isObject; }

    bool null() override { return put(nullptr, false); }
    bool boolean(bool value) override { return put(value, false); }
    bool number_integer(number_integer_t value) override { return put(value, false); }
    bool number_unsigned(number_unsigned_t value) override { return put(value, false); }
    bool number_float(number_float_t value, const string_t&) override { return put(value, false); }
    bool string(string_t& value) override { return put(std::move(value), false); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value)), false); }
    bool start_object(std::size_t) override { return put(Json::object(), true); }
    bool start_array(std::size_t) override { return put(Json::array(), true); }
    bool key(string_t& key) override {
        // The parser reports a key and its value apart, so the key waits here until put() takes
        // it.
        _key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Ends the parse, and sax_parse() then answers false.
        return false;
    }

private:
    // An open container: the object itself (neither set), one of its tables, or a value being built.
    struct Frame {
        JsonTable* table = nullptr;
        Json* node = nullptr;
    };

    bool put(Json value, bool opens) {
        if (_sawRoot && !_isObject) return true; // read to its end only to tell whether it is JSON
        if (_frames.empty()) {
            _sawRoot = true;
            _isObject = value.is_object();
            if (_isObject) _frames.emplace_back();
            return true;
        }
        const Frame top = _frames.back();
        if (_frames.size() == 1) {
            // A member: a later one of the same name takes the place of the first, as in a parsed tree.
            if (opens && value.is_object() && _out.isTableKey(_key)) {
                // A table given twice starts empty again, so the last one wins. A table key
                // holding null, a number or a list does not come here and is stored as plain Json.
                _frames.push_back({&_out.resetTable(_key), nullptr});
                return true;
            }
            TabledObject::Value* slot = _out.find(_key);
            if (!slot) slot = &_out._members.emplace_back(std::move(_key), Json()).second;
            *slot = std::move(value);
            // The slot was just given a Json, so std::get cannot throw, even if a table stood
            // there before.
            if (opens) _frames.push_back({nullptr, &std::get<Json>(*slot)});
            return true;
        }
        if (top.table) {
            // An entry that is a container is built as a tree in _entry and becomes text when it
            // closes; a plain value becomes text at once.
            if (opens) {
                _entryId = std::move(_key);
                _entry = std::move(value);
                _frames.push_back({nullptr, &_entry});
            } else {
                top.table->_entries.push_back({std::move(_key), JsonTable::compact(value)});
            }
            return true;
        }
        Json& parent = *top.node;
        Json* slot = nullptr;
        if (parent.is_array()) {
            // The parent gets no further elements while this one is open, so the pointer to it
            // stays valid until its frame is popped.
            parent.push_back(std::move(value));
            slot = &parent.back();
        } else {
            slot = &(parent[_key] = std::move(value));
        }
        if (opens) _frames.push_back({nullptr, slot});
        return true;
    }

    bool close() {
        // Without an object at the root no frame was ever pushed, so there is nothing to pop.
        if (!_isObject) return true;
        // Copied, because pop_back() destroys the frame.
        const Frame closed = _frames.back();
        _frames.pop_back();
        if (closed.table) {
            mergeDuplicates(closed.table->_entries);
        } else if (closed.node == &_entry) {
            // _entry is opened only directly inside a table, so after the pop that table's frame
            // is on top. Containers nested deeper in the entry have other node addresses and just
            // pop.
            _frames.back().table->_entries.push_back({std::move(_entryId), JsonTable::compact(_entry)});
            _entry = nullptr;
        }
        return true;
    }

    // An ID given twice keeps its first place and its last value, as in a parsed tree.
    static void mergeDuplicates(std::vector<JsonTable::Entry>& entries) {
        std::vector<std::uint32_t> order(entries.size());
        std::iota(order.begin(), order.end(), 0u);
        // Sorting positions brings equal IDs together without moving the entries. Ties go by
        // position, so each run starts with the earliest entry and ends with the one whose value
        // counts.
        std::sort(order.begin(), order.end(), [&entries](std::uint32_t a, std::uint32_t b) {
            return std::tie(entries[a].id, a) < std::tie(entries[b].id, b);
        });
        std::vector<bool> drop;
        for (std::size_t begin = 0, end = 0; begin < order.size(); begin = end) {
            for (end = begin + 1; end < order.size() && entries[order[end]].id == entries[order[begin]].id;)
                ++end;
            if (end - begin == 1) continue;
            // Sized at the first duplicate only, so an empty list below means that nothing has to
            // be removed. Later calls keep the marks already set.
            drop.resize(entries.size());
            // For IDs a, b, a with texts 1, 2, 3 the order is 0, 2, 1: entry 0 takes text 3 and
            // entry 2 is dropped, which leaves a with 3, then b with 2.
            entries[order[begin]].text = std::move(entries[order[end - 1]].text);
            for (std::size_t i = begin + 1; i < end; ++i)
                drop[order[i]] = true;
        }
        if (!drop.empty()) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (drop[i]) continue;
                // Skips moving an entry onto itself, which could lose its strings.
                if (kept != i) entries[kept] = std::move(entries[i]);
                ++kept;
            }
            entries.resize(kept);
        }
        entries.shrink_to_fit();
    }

    TabledObject& _out;
    std::vector<Frame> _frames;
    std::string _key;
    std::string _entryId;
    Json _entry;
    bool _sawRoot = false;
    bool _isObject = false;
};

TabledObject::TabledObject(std::vector<std::string> tableKeys) : _tableKeys(std::move(tableKeys)) {}

bool TabledObject::isTableKey(std::string_view key) const {
    return std::find(_tableKeys.begin(), _tableKeys.end(), key) != _tableKeys.end();
}

TabledObject::Value* TabledObject::find(std::string_view key) {
    const auto it = std::find_if(_members.begin(), _members.end(), [key](const auto& member) { return member.first == key; });
    return it == _members.end() ? nullptr : &it->second;
}

const TabledObject::Value* TabledObject::find(std::string_view key) const {
    return const_cast<TabledObject*>(this)->find(key);
}

bool TabledObject::contains(std::string_view key) const {
    return find(key) != nullptr;
}

const Json* TabledObject::member(std::string_view key) const {
    const Value* value = find(key);
    // Null both for a missing member and for one that is a table.
    return value ? std::get_if<Json>(value) : nullptr;
}

Json& TabledObject::member(std::string_view key) {
    Value* value = find(key);
    // Unlike the const overload, this adds a missing member as null, which text() will then write
    // out.
    if (!value) value = &_members.emplace_back(std::string(key), Json()).second;
    if (Json* json = std::get_if<Json>(value)) return *json;
    throw CoreFailure("invalid_argument", "The store's " + std::string(key) + " is a table");
}

const JsonTable* TabledObject::table(std::string_view key) const {
    const Value* value = find(key);
    return value ? std::get_if<JsonTable>(value) : nullptr;
}

JsonTable* TabledObject::table(std::string_view key) {
    Value* value = find(key);
    return value ? std::get_if<JsonTable>(value) : nullptr;
}

JsonTable& TabledObject::ensureTable(std::string_view key) {
    Value* value = find(key);
    if (!value) return std::get<JsonTable>(_members.emplace_back(std::string(key), JsonTable()).second);
    if (const Json* json = std::get_if<Json>(value)) {
        // Null holds nothing to lose and may become a table; other JSON is refused instead of
        // being overwritten.
        if (!json->is_null())
            throw CoreFailure("invalid_argument", "The store's " + std::string(key) + " is not an object");
        *value = JsonTable();
    }
    return std::get<JsonTable>(*value);
}

// Discards whatever the member held, plain value or table, but keeps its place among the members.
JsonTable& TabledObject::resetTable(std::string_view key) {
    Value* value = find(key);
    if (!value) return std::get<JsonTable>(_members.emplace_back(std::string(key), JsonTable()).second);
    *value = JsonTable();
    return std::get<JsonTable>(*value);
}

void TabledObject::erase(std::string_view key) {
    std::erase_if(_members, [key](const auto& member) { return member.first == key; });
}

std::optional<std::string_view> TabledObject::assign(std::string_view text) {
    // The old content goes before parsing starts, so a failed assign() leaves an empty object, not
    // the earlier members.
    _members.clear();
    TabledObjectBuilder builder(*this);
    const bool isJson = Json::sax_parse(text, &builder);
    // No value means success; otherwise the answer is the reason for the failure.
    if (isJson && !builder.isOtherValue()) return std::nullopt;
    // A parse that broke off may already have filled some members.
    _members.clear();
    return isJson ? "not a JSON object" : "not JSON";
}

std::string TabledObject::text() const {
    if (_members.empty()) return "{}\n";
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : _members) {
        if (!first) out += ',';
        first = false;
        appendIndent(out, kIndentStep);
        appendKey(out, key);
        if (const Json* json = std::get_if<Json>(&value))
            appendPretty(out, json->dump(), kIndentStep);
        else
            appendTable(out, std::get<JsonTable>(value), kIndentStep);
    }
    out += "\n}\n";
    return out;
}

void TabledObject::revise(const std::function<void(Json&)>& revise, std::string_view marker) {
    for (auto& [key, value] : _members) {
        if (Json* json = std::get_if<Json>(&value)) {
            // Plain members are revised whether or not they contain the marker, so the callback
            // has to cope with values that lack it.
            revise(*json);
            continue;
        }
        for (auto& entry : std::get<JsonTable>(value)._entries) {
            // Searching the raw text spares parsing entries that cannot matter. The marker has to
            // be spelled as compact JSON writes it, escapes included; a chance match inside some
            // other string costs only a parse.
            if (entry.text.find(marker) == std::string::npos) continue;
            Json parsed = Json::parse(entry.text);
            // If this throws, the current entry keeps its text, but those before it are already
            // revised.
            revise(parsed);
            entry.text = JsonTable::compact(parsed);
        }
    }
}

} // namespace standin
