#pragma once

// A JSON object some of whose members are tables of many small entries (one per peer): each entry
// is kept as its compact JSON text and parsed only when it is read or changed, so that a table
// costs about its size on disk instead of the several times more of a parsed tree. Its text is the
// one the whole object would give as a parsed tree (dump(2) and a newline), byte for byte.

#include "operation_registry.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace standin {

// A JSON object's members in their order, each value kept as its compact text.
class JsonTable {
public:
    bool contains(std::string_view id) const { return text(id) != nullptr; }
    // The entry's compact text; null when there is none.
    const std::string* text(std::string_view id) const;
    // The entry parsed; none when there is none.
    std::optional<Json> get(std::string_view id) const;
    // Runs `change` on the entry (null when there is none, added at the end) and keeps the result.
    // A change that throws keeps nothing of it.
    void change(std::string_view id, const std::function<void(Json&)>& change);
    void set(std::string_view id, const Json& entry);
    // Adds an entry whose ID the table does not hold yet (a table being filled from scratch), without
    // looking for it.
    void append(std::string id, const Json& entry);
    void erase(std::string_view id);
    void clear() { _entries.clear(); }
    bool empty() const { return _entries.empty(); }
    template <typename Visit> void forEach(Visit&& visit) const {
        for (const auto& entry : _entries)
            visit(std::string_view(entry.id), std::string_view(entry.text));
    }

private:
    struct Entry {
        std::string id;
        std::string text;
    };
    Entry* find(std::string_view id);
    const Entry* find(std::string_view id) const;
    static std::string compact(const Json& entry);

    std::vector<Entry> _entries;
    friend class TabledObject;
    friend class TabledObjectBuilder;
};

class TabledObject {
public:
    // The members named `tableKeys` are tables while they hold objects. References to members stay
    // valid while members are only added.
    explicit TabledObject(std::vector<std::string> tableKeys);

    bool contains(std::string_view key) const;
    // A member that is not a table; null when there is none.
    const Json* member(std::string_view key) const;
    // A member that is not a table, added at the end as null when there is none.
    Json& member(std::string_view key);
    // A table; null when there is none or the member is not an object.
    const JsonTable* table(std::string_view key) const;
    JsonTable* table(std::string_view key);
    // A table, added at the end when there is none. Throws CoreFailure when the member holds
    // something else than an object.
    JsonTable& ensureTable(std::string_view key);
    // The member made an empty table, in its place.
    JsonTable& resetTable(std::string_view key);
    void erase(std::string_view key);

    // Takes a stored text. When it does not hold a JSON object, says why and leaves no member.
    std::optional<std::string_view> assign(std::string_view text);
    // The text the object is stored as.
    std::string text() const;
    // Runs `revise` on every member that is not a table and on every table entry whose text holds
    // `marker` (a revision that changes nothing else needs no parse of every entry).
    void revise(const std::function<void(Json&)>& revise, std::string_view marker);

private:
    using Value = std::variant<Json, JsonTable>;
    Value* find(std::string_view key);
    const Value* find(std::string_view key) const;
    bool isTableKey(std::string_view key) const;

    std::vector<std::string> _tableKeys;
    std::deque<std::pair<std::string, Value>> _members;
    friend class TabledObjectBuilder;
};

} // namespace standin
