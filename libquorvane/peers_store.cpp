/*
 * Keeps the simulated peers of the home folder and answers the calls that list, search and change
 * them. One document holds ID lists such as recent and fav next to tables of records and options
 * keyed by ID; a peer list is made by walking an ID list and joining both tables. LAN peers are
 * whole entries in a list of their own and skip that join. Saved caches sit in a second document,
 * sealed. The registered handlers reach the single store through peersStore(), and list loads
 * deliver their peers as an event on the main stream.
 */
#include "peers_store.h"

#include "global_streams.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_home.h"
#include "standin_log.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace standin {
namespace {

// A missing key, a value of another type and a container that is not a JSON object all read as
// empty text, so callers need no checks of their own on stored or configured data.
std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Null or a non-array gives an empty list, and items that are not strings are dropped: ["a", 1,
// "b"] yields a and b. The pointer form takes what the const member() returns.
std::vector<std::string> textList(const Json* value) {
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    for (const auto& item : *value) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::string> textList(const Json& value) {
    return textList(&value);
}

// The record a peer list needs, from a configured or discovered entry (never a password).
Json recordFrom(const Json& entry) {
    // Only the JSON value true sets the flag; 1 or "true" does not. contains comes first because
    // operator[] on a const object must not be used with an absent key. Other fields, such as
    // online and tags, are dropped here, and a caller that needs them copies them over.
    return Json{{"username", textOf(entry, "username")},
                {"hostname", textOf(entry, "hostname")},
                {"platform", textOf(entry, "platform")},
                {"has_password", entry.contains("has_password") && entry["has_password"] == true}};
}

void sendToMain(const Json& event) {
    globalStreams().sendTo("main", event);
}

// The tables of "peers.json": one entry per peer in each.
constexpr const char* kRecords = "records";
constexpr const char* kOptions = "options";
constexpr const char* kUiOptions = "ui_options";

// A peer's entry in a table; none when it has none.
std::optional<Json> entryOf(const TabledObject& data, const char* table, const std::string& id) {
    const JsonTable* entries = data.table(table);
    return entries ? entries->get(id) : std::nullopt;
}

// Runs `change` on a peer's entry in a table when there is one.
void changeEntry(TabledObject& data, const char* table, const std::string& id,
                 const std::function<void(Json&)>& change) {
    // A missing table or id is left missing, so erasing an option or clearing a flag does not
    // leave an empty entry behind.
    if (JsonTable* entries = data.table(table); entries && entries->contains(id)) entries->change(id, change);
}

} // namespace

// Members initialise in the order of their declaration, so _secrets has to be declared after both
// documents: if it came first, the move would leave secrets null for the reseal hooks.
PeersStore::PeersStore(const std::filesystem::path& folder, std::shared_ptr<SecretBox> secrets)
    : _peers(folder / "peers.json", TabledObject({kRecords, kOptions, kUiOptions}), resealTablesOnWrite(secrets)),
      _caches(folder / "caches.json", resealOnWrite(secrets)), _secrets(std::move(secrets)) {
    seedIfNew();
}

// A new home folder starts with the recent peers the configuration names, so demos and tests
// have simulated peers to show.
void PeersStore::seedIfNew() {
    // The mark of a seeded store is the presence of the recent list, not its content, so a user
    // who removes the last recent peer does not get the configured ones back.
    if (_peers.read([](const TabledObject& data) { return data.contains("recent"); })) return;
    if (const Json demo = config::value("demo_peers"); demo.is_object()) {
        const auto count = [&demo](const char* key) {
            const auto it = demo.find(key);
            // Clamped as a 64-bit number before the cast, so 5000000000 becomes kMaxFill instead
            // of being cut down to some other int. A missing or non-integer count is 0.
            return it != demo.end() && it->is_number_integer() ? int(std::clamp<std::int64_t>(*it, 0, kMaxFill)) : 0;
        };
        fill(count("recent"), count("fav"), count("lan"));
        return;
    }
    const Json seed = config::value("recent_peers");
    _peers.update([&seed](TabledObject& data) {
        // Both are reset before the seed is checked, so a configuration without a usable list
        // still leaves an empty recent list, which ends the seeding.
        Json& recent = data.member("recent") = Json::array();
        JsonTable& records = data.resetTable(kRecords);
        if (!seed.is_array()) return;
        for (const auto& entry : seed) {
            const std::string id = entry.is_object() ? textOf(entry, "id") : "";
            if (id.empty()) continue;
            recent.push_back(id);
            records.set(id, recordFrom(entry));
            // The alias goes to the options table, because listForm reads it from there and
            // main_set_peer_alias changes it there.
            if (entry.contains("alias") && entry["alias"].is_string())
                data.ensureTable(kOptions).change(id, [&entry](Json& options) { options["alias"] = entry["alias"]; });
        }
    });
}

// Null stands for a peer without a record or without options, and its fields come out empty. Names
// and tags come from the record; the alias, relay and RDP fields come from the options. The relay
// option is stored as Y but leaves here as the text true or false.
Json PeersStore::listForm(const Json* record, const Json* options, const std::string& id) {
    // No static empty object to stand in for a missing one: the core's threads may still run
    // here while the process exits and destroys its statics.
    const auto text = [](const Json* object, const char* key) {
        return object ? textOf(*object, key) : std::string();
    };
    const bool hasTags = record && record->is_object() && record->contains("tags") && (*record)["tags"].is_array();
    return Json{{"id", id},
                {"hash", ""},
                {"username", text(record, "username")},
                {"hostname", text(record, "hostname")},
                {"platform", text(record, "platform")},
                {"alias", text(options, "alias")},
                {"tags", hasTags ? (*record)["tags"] : Json::array()},
                {"forceAlwaysRelay", text(options, "force-always-relay") == "Y" ? "true" : "false"},
                {"rdpPort", text(options, "rdp_port")},
                {"rdpUsername", text(options, "rdp_username")}};
}

// The JSON array is written as text while peers arrive, so they need not all be held as values:
// the first adds [ and later ones a comma, and two peers give [{...},{...} until take closes it.
// ids gets the same peers in the same order.
void PeerListText::add(const Json& peer) {
    text += text.empty() ? '[' : ',';
    text += peer.dump();
    ids.push_back(textOf(peer, "id"));
}

// No peers means empty text, not []. The exchange empties the text, so a second take returns
// nothing, while ids stays readable.
std::string PeerListText::take() {
    if (!text.empty()) text += ']';
    return std::exchange(text, {});
}

// Joins the IDs of a list with both tables, keeping the list's order. An ID without a record is
// still listed, with empty names. An empty wanted function lets all IDs through.
PeerListText PeersStore::storedList(const char* list, const std::function<bool(const std::string&)>& wanted) {
    return _peers.read([list, &wanted](const TabledObject& data) {
        // The entries by ID, once per list: a table's own lookup walks them one by one.
        const auto index = [&data](const char* key) {
            // The map holds views instead of copies, so it must not outlive this read. emplace
            // keeps the first entry if an ID came twice.
            std::unordered_map<std::string_view, std::string_view> byId;
            if (const JsonTable* table = data.table(key)) {
                table->forEach([&byId](std::string_view id, std::string_view text) { byId.emplace(id, text); });
            }
            return byId;
        };
        const auto records = index(kRecords);
        const auto options = index(kOptions);
        const auto lookUp = [](const auto& byId, const std::string& id) -> std::optional<Json> {
            const auto found = byId.find(id);
            return found == byId.end() ? std::nullopt : std::optional(Json::parse(found->second));
        };
        PeerListText out;
        for (const auto& id : textList(data.member(list))) {
            if (wanted && !wanted(id)) continue;
            const auto record = lookUp(records, id);
            const auto option = lookUp(options, id);
            out.add(listForm(record ? &*record : nullptr, option ? &*option : nullptr, id));
        }
        return out;
    });
}

PeerListText PeersStore::recentPeers() {
    return storedList("recent", {});
}

// Favourites have no data of their own: names and aliases come from the same tables as for recent
// peers, so a favourite whose record was removed shows only its ID and options.
PeerListText PeersStore::favPeers() {
    return storedList("fav", {});
}

// Discovered entries carry their own fields, so neither table is consulted: an alias set through
// setOption does not show here, and the relay and RDP fields are fixed.
PeerListText PeersStore::lanPeers() {
    return _peers.read([](const TabledObject& data) {
        PeerListText out;
        const Json* discovered = data.member("discovered");
        if (!discovered || !discovered->is_array()) return out;
        for (const auto& entry : *discovered) {
            const auto tags = entry.find("tags");
            out.add(Json{{"id", textOf(entry, "id")},
                         {"hash", ""},
                         {"username", textOf(entry, "username")},
                         {"hostname", textOf(entry, "hostname")},
                         {"platform", textOf(entry, "platform")},
                         {"alias", textOf(entry, "alias")},
                         {"tags", tags != entry.end() && tags->is_array() ? *tags : Json::array()},
                         {"forceAlwaysRelay", "false"},
                         {"rdpPort", ""},
                         {"rdpUsername", ""}});
        }
        return out;
    });
}

void PeersStore::discover() {
    const Json found = config::value("lan_peers");
    // Without configured peers a search finds what was found before (filled ones among them).
    if (!found.is_array()) return;
    _peers.update([&found](TabledObject& data) {
        Json discovered = Json::array();
        if (found.is_array()) {
            for (const auto& entry : found) {
                // Entries are kept whole, which is how online and tags reach isOnline and
                // lanPeers. One without an id could not be found or removed by ID, so it is
                // dropped.
                if (entry.is_object() && !textOf(entry, "id").empty()) discovered.push_back(entry);
            }
        }
        // Peers the user removed stay removed until they are found anew by a later search.
        data.member("discovered") = discovered;
    });
}

namespace {

// A peer of the filled store: every kind of platform, some with an alias, tags, a password, online.
Json filledPeer(const std::string& id, int index, const char* kind) {
    // The values follow from the arguments alone, so the same counts give the same peers. Index 5,
    // for instance, is alice's Windows machine office-pc-5, offline, with tags and an alias, as 5
    // % 4 is 1 and 5 % 3 is 2. The empty last entries give some peers no user name or platform.
    static const char* const platforms[] = {"Windows", "Linux", "Mac OS", "Android", ""};
    static const char* const users[] = {"alice", "bob", "carol", "dave", ""};
    static const char* const hosts[] = {"office-pc", "build-box", "macbook", "phone", "nas"};
    Json peer{{"id", id},
              {"username", users[index % 5]},
              {"hostname", std::string(hosts[(index * 3) % 5]) + "-" + std::to_string(index)},
              {"platform", platforms[index % 5]},
              {"has_password", index % 5 == 1},
              {"online", index % 2 == 0}};
    if (index % 4 == 1) peer["tags"] = Json::array({"work", std::string(kind)});
    if (index % 3 == 2) peer["alias"] = std::string(kind) + " peer " + std::to_string(index);
    return peer;
}

} // namespace

// Replaces the recent, favourite and discovered peers, the records and the options; UI options
// stay. With recent 2 and fav 3, IDs 200000000 and 200000007 are in both lists and 200000014 is a
// favourite only.
void PeersStore::fill(int recent, int fav, int lan) {
    recent = std::clamp(recent, 0, kMaxFill);
    fav = std::clamp(fav, 0, kMaxFill);
    lan = std::clamp(lan, 0, kMaxFill);
    _peers.update([recent, fav, lan](TabledObject& data) {
        Json& recentIds = data.member("recent") = Json::array();
        JsonTable& records = data.resetTable(kRecords);
        JsonTable& options = data.resetTable(kOptions);
        Json& favIds = data.member("fav") = Json::array();
        Json& discovered = data.member("discovered") = Json::array();
        // Favourites beyond the recent peers are peers of their own; every ID is new to the tables.
        for (int i = 0; i < std::max(recent, fav); ++i) {
            const std::string id = std::to_string(200000000 + i * 7);
            Json entry = filledPeer(id, i, i < recent ? "recent" : "favourite");
            if (i < recent) recentIds.push_back(id);
            if (i < fav) favIds.push_back(id);
            Json record = recordFrom(entry);
            // recordFrom leaves out online and tags, but isOnline and listForm read them from the
            // record.
            record["online"] = entry["online"];
            if (entry.contains("tags")) record["tags"] = entry["tags"];
            records.append(id, record);
            if (entry.contains("alias")) options.append(id, Json{{"alias", entry["alias"]}});
        }
        for (int i = 0; i < lan; ++i)
            discovered.push_back(filledPeer(std::to_string(300000000 + i * 11), i, "lan"));
    });
}

// Either source is enough: a record that says offline does not hide a discovered entry for the
// same ID that says online.
bool PeersStore::isOnline(const std::string& id) {
    return _peers.read([&id](const TabledObject& data) {
        if (const auto record = entryOf(data, kRecords, id); record && record->value("online", false)) return true;
        const Json* discovered = data.member("discovered");
        if (!discovered) return false;
        for (const auto& entry : *discovered)
            if (textOf(entry, "id") == id && entry.value("online", false)) return true;
        return false;
    });
}

std::vector<std::string> PeersStore::recentIds() {
    return _peers.read([](const TabledObject& data) { return textList(data.member("recent")); });
}

std::vector<std::string> PeersStore::fav() {
    return _peers.read([](const TabledObject& data) { return textList(data.member("fav")); });
}

void PeersStore::storeFav(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
        requireUtf8(id, "A favourite id");
    _peers.update([&ids](TabledObject& data) { data.member("fav") = ids; });
}

// Options, favourites and discovered entries stay, so the alias and other settings apply again if
// the same ID comes back.
void PeersStore::removePeer(const std::string& id) {
    _peers.update([&id](TabledObject& data) {
        // as_const selects the member() overload that returns a pointer, null when the member is
        // absent; the other one returns a reference to assign through.
        auto recent = textList(std::as_const(data).member("recent"));
        std::erase(recent, id);
        data.member("recent") = recent;
        if (JsonTable* records = data.table(kRecords)) records->erase(id);
    });
}

void PeersStore::removeDiscovered(const std::string& id) {
    _peers.update([&id](TabledObject& data) {
        Json kept = Json::array();
        if (const Json* discovered = std::as_const(data).member("discovered")) {
            for (const auto& entry : *discovered) {
                if (textOf(entry, "id") != id) kept.push_back(entry);
            }
        }
        data.member("discovered") = kept;
    });
}

bool PeersStore::exists(const std::string& id) {
    return _peers.read([&id](const TabledObject& data) {
        const JsonTable* records = data.table(kRecords);
        return records && records->contains(id);
    });
}

bool PeersStore::hasPassword(const std::string& id) {
    return _peers.read([&id](const TabledObject& data) {
        const auto record = entryOf(data, kRecords, id);
        return record && record->value("has_password", false);
    });
}

// The flag and the stored password change in one update, so they are written together. Neither
// step creates an entry for an unknown peer.
void PeersStore::forgetPassword(const std::string& id) {
    _peers.update([&id](TabledObject& data) {
        changeEntry(data, kRecords, id, [](Json& record) { record["has_password"] = false; });
        changeEntry(data, kOptions, id, [](Json& options) { options.erase("password"); });
    });
}

std::string PeersStore::lastRemoteId() {
    return _peers.read([](const TabledObject& data) {
        const Json* stored = data.member("last_remote_id");
        const std::string last = stored ? stored->get<std::string>() : std::string();
        if (!last.empty()) return last;
        const auto recent = textList(data.member("recent"));
        return recent.empty() ? std::string() : recent.front();
    });
}

// Hands the ids out once: a second call gets [] unless new ones were stored in between.
std::string PeersStore::takeNewStoredPeers() {
    Json ids = Json::array();
    _peers.update([&ids](TabledObject& data) {
        const Json* stored = std::as_const(data).member("new_stored");
        ids = stored ? *stored : Json::array();
        data.erase("new_stored");
    });
    return ids.dump();
}

std::string PeersStore::recentPeersForAb(const std::string& filterJson) {
    // Parsing with exceptions off turns bad text into a discarded value, so broken JSON and valid
    // JSON of another type end in the same failure.
    const Json filter = Json::parse(filterJson, nullptr, false);
    if (filter.is_discarded() || !filter.is_array()) {
        throw CoreFailure("invalid_argument", "The peer filter is not a JSON list");
    }
    const auto wanted = textList(filter);
    // An empty filter, [], asks for all recent peers.
    return storedList("recent", [&wanted](const std::string& id) {
               return wanted.empty() || std::find(wanted.begin(), wanted.end(), id) != wanted.end();
           }).take();
}

std::string PeersStore::option(const std::string& id, const std::string& key) {
    const std::string value = _peers.read([&id, &key](const TabledObject& data) {
        const auto options = entryOf(data, kOptions, id);
        return options ? textOf(*options, key.c_str()) : std::string();
    });
    // Plain and empty values are returned as stored. A secret one that cannot be opened reads as
    // empty, the same as an option that was not set.
    if (value.empty() || !isSecretKey(key)) return value;
    return _secrets->open(value).value_or("");
}

// An empty value removes the option, which option() reads the same as empty text. Arguments are
// checked and secrets sealed before the update, so a failure in either leaves the store as it was.
void PeersStore::setOption(const std::string& id, const std::string& key, const std::string& value) {
    if (id.empty() || key.empty())
        throw CoreFailure("invalid_argument", "A peer option needs a peer id and a key");
    requireUtf8(id, "The peer id");
    requireUtf8(key, "The peer option key");
    requireUtf8(value, "The peer option value");
    // An empty value is not sealed even for a secret key, because the update below tells removal
    // from storing by stored being empty.
    const std::string stored = value.empty() || !isSecretKey(key) ? value : _secrets->seal(value);
    _peers.update([&id, &key, &stored](TabledObject& data) {
        if (stored.empty())
            changeEntry(data, kOptions, id, [&key](Json& options) { options.erase(key); });
        else
            data.ensureTable(kOptions).change(id, [&key, &stored](Json& options) { options[key] = stored; });
    });
}

// UI options have a table of their own, so the same key can hold different values here and in
// option().
std::string PeersStore::uiOption(const std::string& id, const std::string& key) {
    return _peers.read([&id, &key](const TabledObject& data) {
        const auto options = entryOf(data, kUiOptions, id);
        return options ? textOf(*options, key.c_str()) : std::string();
    });
}

void PeersStore::setUiOption(const std::string& id, const std::string& key, const std::string& value) {
    if (id.empty() || key.empty())
        throw CoreFailure("invalid_argument", "A peer UI option needs a peer id and a key");
    requireUtf8(id + key + value, "The peer UI option");
    _peers.update([&id, &key, &value](TabledObject& data) {
        if (value.empty())
            changeEntry(data, kUiOptions, id, [&key](Json& options) { options.erase(key); });
        else
            data.ensureTable(kUiOptions).change(id, [&key, &value](Json& options) { options[key] = value; });
    });
}

std::string PeersStore::peerRecord(const std::string& id) {
    return _peers.read([&id](const TabledObject& data) {
        const Json record = entryOf(data, kRecords, id).value_or(Json::object());
        Json info = {{"username", textOf(record, "username")},
                     {"hostname", textOf(record, "hostname")},
                     {"platform", textOf(record, "platform")}};
        Json forwards = record.value("port_forwards", Json::array());
        return Json{{"info", info}, {"port_forwards", forwards}}.dump();
    });
}

Json PeersStore::portForwards(const std::string& id) {
    return _peers.read([&id](const TabledObject& data) {
        const Json record = entryOf(data, kRecords, id).value_or(Json::object());
        const Json forwards = record.value("port_forwards", Json::array());
        return forwards.is_array() ? forwards : Json::array();
    });
}

// Creates the record if the peer has none, after which exists() is true for it even if the recent
// list does not name it. change edits the stored array in place, inside the update, so it must not
// keep the reference.
void PeersStore::updatePortForwards(const std::string& id, const std::function<void(Json&)>& change) {
    requireUtf8(id, "The peer id");
    _peers.update([&id, &change](TabledObject& data) {
        data.ensureTable(kRecords).change(id, [&change](Json& record) {
            if (!record.is_object()) record = Json::object();
            // operator[] adds null for an absent key, and the next line turns that, or any other
            // non-array, into an empty list before change sees it.
            Json& forwards = record["port_forwards"];
            if (!forwards.is_array()) forwards = Json::array();
            change(forwards);
        });
    });
}

void PeersStore::saveCache(const std::string& name, const std::string& text) {
    requireUtf8(text, "The cache text");
    const std::string sealed = _secrets->seal(text);
    _caches.update([&name, &sealed](Json& data) { data[name] = sealed; });
}

// An absent cache gives empty text quietly; one that does not open is logged and also read as
// empty, so callers cannot tell the two apart by the result.
std::string PeersStore::loadCache(const std::string& name) {
    const std::string sealed = _caches.read([&name](const Json& data) { return textOf(data, name.c_str()); });
    if (sealed.empty()) return {};
    auto text = _secrets->open(sealed);
    if (!text) log("the " + name + " cache cannot be unsealed; read as empty");
    return text.value_or("");
}

void PeersStore::clearCache(const std::string& name) {
    _caches.update([&name](Json& data) { data.erase(name); });
}

PeersStore& peersStore() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new PeersStore(standinHome(), stores().secrets);
    // exchange tests and clears the flag in one step, so of several threads only one seeds for it.
    // The constructor has seeded already, and seedIfNew does nothing while the recent list is
    // there.
    if (instance->_seedPending.exchange(false)) instance->seedIfNew();
    return *instance;
}

void registerPeersOperations() {
    // The call itself returns null; the peers travel in the event. Its peers field is JSON text,
    // empty when the list is, and ids names the same peers.
    auto loadEvent = [](const char* name, PeerListText peers) {
        const std::string ids = joinIds(peers.ids);
        sendToMain(Json{{"name", name}, {"peers", peers.take()}, {"ids", ids}});
        return Json();
    };
    serveCall("main_load_recent_peers", [loadEvent](const Args&) {
        return loadEvent("load_recent_peers", peersStore().recentPeers());
    });
    serveCall("main_load_fav_peers",
              [loadEvent](const Args&) { return loadEvent("load_fav_peers", peersStore().favPeers()); });
    serveCall("main_load_lan_peers",
              [loadEvent](const Args&) { return loadEvent("load_lan_peers", peersStore().lanPeers()); });
    // Discovery finishes before the list is read, so the event shows the new result, or the
    // earlier one when no peers are configured.
    serveCall("main_discover", [loadEvent](const Args&) {
        peersStore().discover();
        return loadEvent("load_lan_peers", peersStore().lanPeers());
    });
    serveCall("main_get_fav", [](const Args&) { return Json(peersStore().fav()); });
    serveCall("main_store_fav", [](const Args& args) {
        peersStore().storeFav(argTextList(args, 0));
        return Json();
    });
    serveCall("main_remove_peer", [](const Args& args) {
        peersStore().removePeer(argText(args, 0));
        return Json();
    });
    serveCall("main_remove_discovered", [](const Args& args) {
        peersStore().removeDiscovered(argText(args, 0));
        return Json();
    });
    serveCall("main_peer_exists",
              [](const Args& args) { return Json(peersStore().exists(argText(args, 0))); });
    serveCall("main_peer_has_password",
              [](const Args& args) { return Json(peersStore().hasPassword(argText(args, 0))); });
    serveCall("main_forget_password", [](const Args& args) {
        peersStore().forgetPassword(argText(args, 0));
        return Json();
    });
    serveCall("main_set_peer_alias", [](const Args& args) {
        peersStore().setOption(argText(args, 0), "alias", argText(args, 1));
        return Json();
    });
    serveConstant("main_create_shortcut", nullptr); // recorded only: the stand-in writes no shortcut
    serveConstant("main_wol", nullptr);
    serveCall("main_get_last_remote_id", [](const Args&) { return Json(peersStore().lastRemoteId()); });
    serveCall("main_handle_relay_id", [](const Args& args) {
        // An id typed with the relay suffix "/r" asks for the relay; the normalised id drops it.
        std::string id = argText(args, 0);
        // At most one suffix goes: 123/r becomes 123, and an id without it is returned unchanged.
        if (id.ends_with("/r")) id.resize(id.size() - 2);
        return Json(id);
    });
    serveCall("query_onlines", [](const Args& args) {
        const auto online = textList(config::value("online_peers"));
        std::vector<std::string> onlines, offlines;
        // Each id asked about lands in exactly one list, in the order asked, and unknown ones
        // count as offline. The configured IDs are tried first, so a peer listed there is online
        // whatever the store says.
        for (const auto& id : argTextList(args, 0)) {
            const bool isOnline =
                std::find(online.begin(), online.end(), id) != online.end() || peersStore().isOnline(id);
            (isOnline ? onlines : offlines).push_back(id);
        }
        sendToMain(Json{{"name", "callback_query_onlines"},
                        {"onlines", joinIds(onlines)},
                        {"offlines", joinIds(offlines)}});
        return Json();
    });
    serveCall("main_get_new_stored_peers",
              [](const Args&) { return Json(peersStore().takeNewStoredPeers()); });
    serveCall("main_load_recent_peers_for_ab",
              [](const Args& args) { return Json(peersStore().recentPeersForAb(argText(args, 0))); });
    for (const auto& [suffix, name] : {std::pair{"ab", "ab"}, std::pair{"group", "group"}}) {
        // The handlers outlive the loop, so each captures its own copy of the cache name.
        const std::string cache = name;
        serveCall(std::string("main_save_") + suffix, [cache](const Args& args) {
            peersStore().saveCache(cache, argText(args, 0));
            return Json();
        });
        serveCall(std::string("main_load_") + suffix,
                  [cache](const Args&) { return Json(peersStore().loadCache(cache)); });
        serveCall(std::string("main_clear_") + suffix, [cache](const Args&) {
            peersStore().clearCache(cache);
            return Json();
        });
    }

    serveCall("main_get_peer_option",
              [](const Args& args) { return Json(peersStore().option(argText(args, 0), argText(args, 1))); });
    serveCall("main_get_peer_option_sync",
              [](const Args& args) { return Json(peersStore().option(argText(args, 0), argText(args, 1))); });
    serveCall("main_set_peer_option", [](const Args& args) {
        peersStore().setOption(argText(args, 0), argText(args, 1), argText(args, 2));
        return Json();
    });
    serveCall("main_get_peer_sync",
              [](const Args& args) { return Json(peersStore().peerRecord(argText(args, 0))); });
    serveCall("main_get_peer_frontend_option_sync", [](const Args& args) {
        return Json(peersStore().uiOption(argText(args, 0), argText(args, 1)));
    });
    serveCall("main_set_peer_frontend_option_sync", [](const Args& args) {
        peersStore().setUiOption(argText(args, 0), argText(args, 1), argText(args, 2));
        return Json();
    });
}

} // namespace standin
