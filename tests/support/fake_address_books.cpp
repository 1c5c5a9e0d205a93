/*
 * Answers address-book requests from in-memory maps guarded by one mutex. install() registers the
 * endpoints, and route() wraps each of them in the same path: record the request, wait while its
 * path is held, give a queued fault, find the user, then run the handler with the lock held. Edits
 * pass through writable() and a body parse before they reach their handler, while the read
 * handlers do their own checks. The public setters and getters take the same lock, so a test can
 * arrange or inspect books between requests, and install() must run before requests can arrive.
 */
#include "fake_address_books.h"

#include "json_reply.h"

#include <algorithm>

namespace {

using Json = FakeAddressBooks::Json;

// The request body as JSON of the wanted kind, or a 400 answer.
std::optional<Json> body(const httplib::Request& request, httplib::Response& response, bool array) {
    // With exceptions switched off, a parse error yields a discarded value, so bad JSON and JSON
    // of the wrong kind share one 400. An empty result means the reply is already filled in and
    // the caller just returns.
    Json parsed = Json::parse(request.body, nullptr, false);
    if (parsed.is_discarded() || (array ? !parsed.is_array() : !parsed.is_object())) {
        replyError(response, 400, "Malformed request body");
        return std::nullopt;
    }
    return parsed;
}

// False for a missing key, a value that is not a string and an empty string alike, so ids and
// names that pass are never blank.
bool isText(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && !found->get<std::string>().empty();
}

// An empty list passes, which lets a peer's tags be cleared and makes a delete of nothing succeed.
bool textList(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

// The page asked for, or a 400 answer.
std::optional<std::pair<long, long>> page(const httplib::Request& request, httplib::Response& response) {
    // A missing parameter reads as an empty string, on which stol throws; that and a number too
    // big for long land in the catch and get the same 400 as a page below 1 or a size outside 1 to
    // 1000.
    try {
        const long current = std::stol(request.get_param_value("current"));
        const long size = std::stol(request.get_param_value("pageSize"));
        if (current >= 1 && size >= 1 && size <= 1000) return std::pair{current, size};
    } catch (const std::exception&) {
    }
    replyError(response, 400, "Bad paging");
    return std::nullopt;
}

// "total" counts all the items, not those on the page, so a client can tell how many pages to ask
// for.
template <typename T> Json pageOf(const std::vector<T>& items, long current, long size) {
    Json data = Json::array();
    // Pages count from 1. With 150 items, page 2 of size 100 runs from index 100 to 149 and gives
    // 50 items; page 3 starts at 200, past the end, and gives an empty list.
    for (long i = (current - 1) * size; i < long(items.size()) && i < current * size; ++i)
        data.push_back(items[std::size_t(i)]);
    return Json{{"total", items.size()}, {"data", data}};
}

// The members a peer may have when it comes in by request. onAddPeer leaves out any other member,
// while onUpdatePeer refuses the whole update because of one.
const char* const kPeerKeys[] = {"id", "hash", "password", "username", "hostname", "platform", "alias", "tags", "note"};

} // namespace

// The registered routes capture this object by pointer, so it must outlive the serving of
// requests.
void FakeAddressBooks::install(httplib::Server& server, UserOfRequest userOfRequest) {
    using Member = void (FakeAddressBooks::*)(const std::string&, const httplib::Request&, httplib::Response&);
    // Turns a member function into the plain handler that route() takes. The pointer is captured
    // by value because the route is called long after this function has returned.
    const auto add = [this, &server](const std::string& method, const std::string& pattern, Member handler) {
        route(server, method, pattern,
              [this, handler](const std::string& user, const httplib::Request& request, httplib::Response& response) {
                  (this->*handler)(user, request, response);
              });
    };
    // An edit of a writable book: the book and the JSON body (a list when `list`) reach the handler.
    using Edit = void (FakeAddressBooks::*)(Book&, Json, httplib::Response&);
    // Access is checked before the body, so a malformed edit of an unknown book gets 404 and of a
    // read-only one 403; 400 for the body comes only once the user may write.
    const auto addEdit = [this, &server](const std::string& method, const std::string& pattern, bool list,
                                         Edit handler) {
        route(server, method, pattern,
              [this, list, handler](const std::string& user, const httplib::Request& request,
                                    httplib::Response& response) {
                  Book* book = writable(request.matches[1], user, response);
                  if (!book) return;
                  auto parsed = body(request, response, list);
                  if (parsed) (this->*handler)(*book, std::move(*parsed), response);
              });
    };
    {
        // Requests read the callback under this lock, so it is set under it too, and before the
        // first route exists.
        std::lock_guard lock(_mutex);
        _userOfRequest = std::move(userOfRequest);
    }
    // Patterns have to match the whole path, so /api/ab does not catch /api/ab/peers. The group
    // ([^/]+) takes a single path segment, the book's guid, which handlers read as matches[1].
    add("POST", R"(/api/ab/personal)", &FakeAddressBooks::onPersonal);
    add("POST", R"(/api/ab/settings)", &FakeAddressBooks::onSettings);
    add("POST", R"(/api/ab/shared/profiles)", &FakeAddressBooks::onProfiles);
    add("POST", R"(/api/ab/peers)", &FakeAddressBooks::onPeers);
    add("POST", R"(/api/ab/tags/([^/]+))", &FakeAddressBooks::onTags);
    addEdit("POST", R"(/api/ab/peer/add/([^/]+))", false, &FakeAddressBooks::onAddPeer);
    addEdit("PUT", R"(/api/ab/peer/update/([^/]+))", false, &FakeAddressBooks::onUpdatePeer);
    addEdit("DELETE", R"(/api/ab/peer/([^/]+))", true, &FakeAddressBooks::onDeletePeers);
    addEdit("POST", R"(/api/ab/tag/add/([^/]+))", false, &FakeAddressBooks::onAddTag);
    addEdit("PUT", R"(/api/ab/tag/rename/([^/]+))", false, &FakeAddressBooks::onRenameTag);
    addEdit("PUT", R"(/api/ab/tag/update/([^/]+))", false, &FakeAddressBooks::onUpdateTag);
    addEdit("DELETE", R"(/api/ab/tag/([^/]+))", true, &FakeAddressBooks::onDeleteTag);
    add("GET", R"(/api/ab)", &FakeAddressBooks::onLegacyGet);
    add("POST", R"(/api/ab)", &FakeAddressBooks::onLegacyPost);
}

void FakeAddressBooks::route(httplib::Server& server, const std::string& method, const std::string& pattern,
                             Handler handler) {
    auto wrapped = [this, handler](const httplib::Request& request, httplib::Response& response) {
        // A unique_lock rather than a lock_guard, since the lock is given up twice below: during a
        // hold and during the user lookup.
        std::unique_lock lock(_mutex);
        // The path comes without its query, so the query is cut from the raw target:
        // "/api/ab/peers?current=1&ab=g1" is recorded with "current=1&ab=g1". Recording comes
        // first, so held, failed and unauthorized requests show up in requests() as well.
        const auto query = request.target.find('?');
        _requests.push_back({request.method, request.path,
                             query == std::string::npos ? std::string() : request.target.substr(query + 1),
                             request.body,
                             {request.headers.begin(), request.headers.end()}});
        // A plain text prefix, not a path segment: "/api/ab/peer" also covers "/api/ab/peers" and
        // "/api/ab/peer/add/g1", and "/api/ab" covers every route here.
        const auto starts = [&request](const std::string& prefix) { return request.path.rfind(prefix, 0) == 0; };
        if (std::any_of(_held.begin(), _held.end(), starts)) {
            ++_waiting;
            // Waiting gives up the mutex, so other requests and the test's own calls go on
            // meanwhile. The condition is checked again after each wake-up, so a request stays put
            // if its prefix is held again before it gets the lock.
            _released.wait(lock, [this, &starts] { return std::none_of(_held.begin(), _held.end(), starts); });
            --_waiting;
        }
        // Looked up after the hold, so a fault queued while the request was waiting still applies
        // to it. Of several matching faults the one queued first is used.
        const auto fault = std::find_if(_faults.begin(), _faults.end(), [&request, &starts](const Fault& f) {
            return f.method == request.method && starts(f.pathPrefix);
        });
        if (fault != _faults.end()) {
            response.status = fault->status;
            response.set_content(fault->body, "application/json");
            // Erased once its reply is copied, so it fires a single time. It also comes before the
            // user lookup, so a fault needs no valid token.
            _faults.erase(fault);
            return;
        }
        // The callback is copied and then called without the lock. It belongs to the hosting
        // server, which may take a lock of its own, and holding both could deadlock if another
        // thread took them in the opposite order.
        const UserOfRequest userOf = _userOfRequest;
        lock.unlock();
        const auto user = userOf ? userOf(request) : std::nullopt;
        // State may have changed while the lock was away, so handlers look their book up only from
        // here on.
        lock.lock();
        if (!user) {
            replyError(response, 401, "Unauthorized");
            return;
        }
        handler(*user, request, response);
    };
    // A method other than these four registers nothing.
    if (method == "GET") server.Get(pattern, wrapped);
    if (method == "POST") server.Post(pattern, wrapped);
    if (method == "PUT") server.Put(pattern, wrapped);
    if (method == "DELETE") server.Delete(pattern, wrapped);
}

// --- State

std::string FakeAddressBooks::personalBook(const std::string& user) {
    std::lock_guard lock(_mutex);
    if (const auto found = _personal.find(user); found != _personal.end()) return found->second;
    // One counter serves personal and shared books, so the first two could be "personal-1" and
    // "shared-2", and no number is used twice.
    const std::string guid = "personal-" + std::to_string(_nextGuid++);
    _books[guid] = Book{guid, "My address book", user, true, nullptr, {}, {}, {}};
    // The map sorts by text, which puts "shared-10" before "shared-2". This list keeps the order
    // of creation, so the pages of onProfiles stay stable as books are added.
    _bookOrder.push_back(guid);
    _personal[user] = guid;
    return guid;
}

// Without `info` the book holds a null, which onProfiles takes as a sign to leave the member out.
std::string FakeAddressBooks::addSharedBook(const std::string& owner, const std::string& name, Json info) {
    std::lock_guard lock(_mutex);
    const std::string guid = "shared-" + std::to_string(_nextGuid++);
    _books[guid] = Book{guid, name, owner, false, std::move(info), {}, {}, {}};
    _bookOrder.push_back(guid);
    return guid;
}

// Replaces an earlier rule of the same user; a rule of 0 takes access away. It has no effect for
// the owner or on a personal book, since ruleOf decides those before it looks at the shares. An
// unknown guid throws std::out_of_range, here and in the other calls that take a guid.
void FakeAddressBooks::share(const std::string& guid, const std::string& user, int rule) {
    std::lock_guard lock(_mutex);
    _books.at(guid).shares[user] = rule;
}

// Stores the peer as given, without the member list, duplicate check or cap that onAddPeer
// applies, so a test can set up any content. It must be an object, because lookups read its "id".
void FakeAddressBooks::addPeer(const std::string& guid, Json peer) {
    std::lock_guard lock(_mutex);
    _books.at(guid).peers.push_back(std::move(peer));
}

void FakeAddressBooks::addTag(const std::string& guid, const std::string& name, std::uint32_t color) {
    std::lock_guard lock(_mutex);
    _books.at(guid).tags.push_back({name, color});
}

// Takes effect on later onAddPeer calls only; a book already over the cap keeps its peers.
void FakeAddressBooks::setMaxPeersPerBook(int cap) {
    std::lock_guard lock(_mutex);
    _maxPeers = cap;
}

Json FakeAddressBooks::peers(const std::string& guid) const {
    std::lock_guard lock(_mutex);
    // Starts as an array so that an empty book gives [] rather than null. The result is a copy,
    // unaffected by later edits.
    Json list = Json::array();
    for (const auto& peer : _books.at(guid).peers)
        list.push_back(peer);
    return list;
}

Json FakeAddressBooks::tags(const std::string& guid) const {
    std::lock_guard lock(_mutex);
    Json list = Json::array();
    for (const auto& tag : _books.at(guid).tags)
        list.push_back(Json{{"name", tag.name}, {"color", tag.color}});
    return list;
}

// With the mode on, the personal, settings and profiles handlers answer 404; with it off, the two
// one-document handlers do. The other handlers do not look at it, and switching discards no data.
void FakeAddressBooks::setLegacyMode(bool on) {
    std::lock_guard lock(_mutex);
    _legacyMode = on;
}

void FakeAddressBooks::setLegacyDocument(const std::string& user, Json document, int licensedDevices) {
    std::lock_guard lock(_mutex);
    _legacy[user] = {std::move(document), licensedDevices};
}

Json FakeAddressBooks::legacyDocument(const std::string& user) const {
    std::lock_guard lock(_mutex);
    const auto found = _legacy.find(user);
    // A copy, or null when there is none, so a test can tell "never stored" from an empty object.
    return found == _legacy.end() ? Json() : found->second.document;
}

void FakeAddressBooks::failNext(const std::string& method, const std::string& pathPrefix, int status,
                                std::string body) {
    std::lock_guard lock(_mutex);
    _faults.push_back({method, pathPrefix, status, std::move(body)});
}

// Catches requests that have not yet passed the check in route(); one already beyond it runs on.
void FakeAddressBooks::hold(const std::string& pathPrefix) {
    std::lock_guard lock(_mutex);
    _held.push_back(pathPrefix);
}

void FakeAddressBooks::release() {
    std::lock_guard lock(_mutex);
    // Drops every held prefix at once, then wakes all waiting requests, each of which tests its
    // own path again.
    _held.clear();
    _released.notify_all();
}

bool FakeAddressBooks::holding() const {
    std::lock_guard lock(_mutex);
    // Lets a test make sure that a request has really arrived before it goes on. It can stay true
    // for a moment after release(), until the woken request has counted itself out.
    return _waiting > 0;
}

std::vector<FakeAddressBooks::Recorded> FakeAddressBooks::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Takes no lock itself: requests() locks and returns a copy, and locking the same non-recursive
// mutex around that call would deadlock.
std::vector<FakeAddressBooks::Recorded> FakeAddressBooks::requestsTo(const std::string& method,
                                                                     const std::string& pathPrefix) const {
    std::vector<Recorded> found;
    for (const auto& request : requests())
        if (request.method == method && request.path.rfind(pathPrefix, 0) == 0) found.push_back(request);
    return found;
}

void FakeAddressBooks::clearRequests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

// --- Access

int FakeAddressBooks::ruleOf(const Book& book, const std::string& user) const {
    // The order matters: the owner is settled first, so a personal book is open to its owner and
    // closed to everybody else, whatever its shares say.
    if (book.owner == user) return 3;
    if (book.personal) return 0;
    const auto found = book.shares.find(user);
    return found == book.shares.end() ? 0 : found->second;
}

// Null means that the error reply is already written. The pointer stays good for the whole
// handler, since books are never erased and map entries do not move when others are added.
FakeAddressBooks::Book* FakeAddressBooks::readable(const std::string& guid, const std::string& user,
                                                   httplib::Response& response) {
    const auto found = _books.find(guid);
    if (found == _books.end()) {
        replyError(response, 404, "Address book not found");
        return nullptr;
    }
    if (ruleOf(found->second, user) < 1) {
        replyError(response, 403, "Forbidden");
        return nullptr;
    }
    return &found->second;
}

FakeAddressBooks::Book* FakeAddressBooks::writable(const std::string& guid, const std::string& user,
                                                   httplib::Response& response) {
    Book* book = readable(guid, user, response);
    // A null from readable() is passed on with its reply untouched. Rule 1 gets this far and is
    // refused here; 2 and 3 are both enough for every edit.
    if (book && ruleOf(*book, user) < 2) {
        replyError(response, 403, "No write permission");
        return nullptr;
    }
    return book;
}

// The result points into the book's vector, so it must not be kept across adding or removing
// peers.
Json* FakeAddressBooks::findPeer(Book& book, const std::string& id) {
    for (auto& peer : book.peers)
        if (peer.value("id", "") == id) return &peer;
    return nullptr;
}

// --- Handlers (called with the lock held)

void FakeAddressBooks::onPersonal(const std::string& user, const httplib::Request&, httplib::Response& response) {
    if (_legacyMode) {
        replyError(response, 404, "Not found");
        return;
    }
    const auto found = _personal.find(user);
    std::string guid;
    if (found != _personal.end()) {
        guid = found->second;
    } else {
        // The same steps as personalBook(), which cannot be called from here because it would lock
        // the mutex this handler already holds.
        guid = "personal-" + std::to_string(_nextGuid++);
        _books[guid] = Book{guid, "My address book", user, true, nullptr, {}, {}, {}};
        _bookOrder.push_back(guid);
        _personal[user] = guid;
    }
    replyJson(response, 200, Json{{"guid", guid}});
}

void FakeAddressBooks::onSettings(const std::string&, const httplib::Request&, httplib::Response& response) {
    if (_legacyMode) return replyError(response, 404, "Not found");
    replyJson(response, 200, Json{{"max_peer_one_ab", _maxPeers}});
}

void FakeAddressBooks::onProfiles(const std::string& user, const httplib::Request& request,
                                  httplib::Response& response) {
    if (_legacyMode) return replyError(response, 404, "Not found");
    const auto paging = page(request, response);
    if (!paging) return;
    std::vector<Json> profiles;
    for (const auto& guid : _bookOrder) {
        const Book& book = _books.at(guid);
        const int rule = ruleOf(book, user);
        // Filtered before paging, so "total" counts only the books this user can see. The user's
        // own shared books are among them, with rule 3.
        if (book.personal || rule < 1) continue;
        Json profile{{"guid", book.guid}, {"name", book.name}, {"owner", book.owner}, {"rule", rule}};
        if (!book.info.is_null()) profile["info"] = book.info;
        profiles.push_back(profile);
    }
    replyJson(response, 200, pageOf(profiles, paging->first, paging->second));
}

void FakeAddressBooks::onPeers(const std::string& user, const httplib::Request& request, httplib::Response& response) {
    const auto paging = page(request, response);
    if (!paging) return;
    // The guid comes from the "ab" parameter here, not from the path. Paging is checked first, so
    // a bad page gets 400 even for an unknown book.
    Book* book = readable(request.get_param_value("ab"), user, response);
    if (!book) return;
    replyJson(response, 200, pageOf(book->peers, paging->first, paging->second));
}

void FakeAddressBooks::onTags(const std::string& user, const httplib::Request& request, httplib::Response& response) {
    // Tags are sent as one bare list, without paging or a total.
    Book* book = readable(request.matches[1], user, response);
    if (!book) return;
    Json list = Json::array();
    for (const auto& tag : book->tags)
        list.push_back(Json{{"name", tag.name}, {"color", tag.color}});
    replyJson(response, 200, list);
}

void FakeAddressBooks::onAddPeer(Book& book, Json peer, httplib::Response& response) {
    // Tags may be left out, but if present must all be strings, since renaming and deleting
    // compare them with tag names. They need not exist in the book.
    if (!isText(peer, "id") || (peer.contains("tags") && !textList(peer["tags"])))
        return replyError(response, 400, "Malformed peer");
    const std::string id = peer["id"];
    if (findPeer(book, id)) return replyError(response, 400, "Peer already exists");
    // Checked after the duplicate test, so adding a known peer to a full book reports the
    // duplicate. With a cap of 2, the second peer is taken (1 < 2) and the third refused (2 >= 2).
    if (_maxPeers > 0 && long(book.peers.size()) >= _maxPeers) return replyError(response, 400, "exceed_max_devices");
    // Only known members are copied, in the order of kPeerKeys, since this JSON type keeps
    // insertion order. Their values are not checked beyond "id" and "tags".
    Json stored = Json::object();
    for (const char* key : kPeerKeys)
        if (peer.contains(key)) stored[key] = peer[key];
    book.peers.push_back(stored);
    response.status = 200;
}

void FakeAddressBooks::onDeletePeers(Book& book, Json ids, httplib::Response& response) {
    if (!textList(ids)) return replyError(response, 400, "Malformed id list");
    // Ids that match no peer are ignored, so repeating a delete succeeds again.
    std::erase_if(book.peers, [&ids](const Json& peer) {
        return std::find(ids.begin(), ids.end(), Json(peer.value("id", ""))) != ids.end();
    });
    response.status = 200;
}

void FakeAddressBooks::onUpdatePeer(Book& book, Json update, httplib::Response& response) {
    if (!isText(update, "id")) return replyError(response, 400, "Malformed peer update");
    Json* peer = findPeer(book, update["id"]);
    if (!peer) return replyError(response, 404, "Peer not found");
    // Everything is checked before anything is written, so a refused update leaves the peer as it
    // was. An empty string is accepted, which is how a client clears an alias or note.
    for (const auto& [key, value] : update.items()) {
        if (std::find(std::begin(kPeerKeys), std::end(kPeerKeys), key) == std::end(kPeerKeys))
            return replyError(response, 400, "Unknown member " + key);
        if (key == "tags" ? !textList(value) : !value.is_string()) return replyError(response, 400, "Malformed " + key);
    }
    // Members not sent keep their values. "id" is written too, but it equals the id the peer was
    // found by.
    for (const auto& [key, value] : update.items())
        (*peer)[key] = value;
    response.status = 200;
}

void FakeAddressBooks::onAddTag(Book& book, Json tag, httplib::Response& response) {
    // On a missing "color" the operator [] adds a null to this private copy, which is no integer
    // and so leads to the 400.
    if (!isText(tag, "name") || !tag["color"].is_number_integer()) return replyError(response, 400, "Malformed tag");
    const std::string name = tag["name"];
    if (std::any_of(book.tags.begin(), book.tags.end(), [&name](const Tag& t) { return t.name == name; }))
        return replyError(response, 400, "Tag already exists");
    book.tags.push_back({name, tag["color"].get<std::uint32_t>()});
    response.status = 200;
}

void FakeAddressBooks::onRenameTag(Book& book, Json rename, httplib::Response& response) {
    if (!isText(rename, "old") || !isText(rename, "new")) return replyError(response, 400, "Malformed tag rename");
    const std::string from = rename["old"], to = rename["new"];
    const auto has = [&book](const std::string& name) {
        return std::any_of(book.tags.begin(), book.tags.end(), [&name](const Tag& t) { return t.name == name; });
    };
    // Both names are checked before any change. Renaming a tag to its own name fails the second
    // check and gets "Tag already exists".
    if (!has(from)) return replyError(response, 404, "Tag not found");
    if (has(to)) return replyError(response, 400, "Tag already exists");
    for (auto& tag : book.tags)
        if (tag.name == from) tag.name = to;
    // Peers refer to tags by name, so each peer's list must change along with the book's or it
    // would keep the old name.
    for (auto& peer : book.peers)
        if (peer.contains("tags"))
            for (auto& tag : peer["tags"])
                if (tag == from) tag = to;
    response.status = 200;
}

void FakeAddressBooks::onUpdateTag(Book& book, Json tag, httplib::Response& response) {
    if (!isText(tag, "name") || !tag["color"].is_number_integer()) return replyError(response, 400, "Malformed tag");
    // Changes the color alone, so no peer needs touching; names are changed through onRenameTag.
    for (auto& existing : book.tags)
        if (existing.name == tag["name"]) {
            existing.color = tag["color"].get<std::uint32_t>();
            response.status = 200;
            return;
        }
    replyError(response, 404, "Tag not found");
}

void FakeAddressBooks::onDeleteTag(Book& book, Json names, httplib::Response& response) {
    if (!textList(names)) return replyError(response, 400, "Malformed tag list");
    const auto listed = [&names](const Json& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // Names that are not in the book do no harm here, but are still taken out of the peers below.
    std::erase_if(book.tags, [&listed](const Tag& tag) { return listed(Json(tag.name)); });
    for (auto& peer : book.peers)
        if (peer.contains("tags")) {
            // A peer that loses its last tag keeps an empty "tags" list rather than losing the
            // member.
            Json kept = Json::array();
            for (const auto& tag : peer["tags"])
                if (!listed(tag)) kept.push_back(tag);
            peer["tags"] = kept;
        }
    response.status = 200;
}

void FakeAddressBooks::onLegacyGet(const std::string& user, const httplib::Request&, httplib::Response& response) {
    if (!_legacyMode) return replyError(response, 404, "Not found");
    const auto found = _legacy.find(user);
    // A user without a document gets the bare JSON null, not an object with empty members.
    if (found == _legacy.end()) {
        response.status = 200;
        response.set_content("null", "application/json");
        return;
    }
    // The document travels as text inside the JSON: "data" is a string holding {"peers":[]}, say,
    // not a nested object, so the client has to parse twice. onLegacyPost takes it in the same
    // form.
    replyJson(response, 200,
          Json{{"data", found->second.document.dump()}, {"licensed_devices", found->second.licensedDevices}});
}

void FakeAddressBooks::onLegacyPost(const std::string& user, const httplib::Request& request,
                                    httplib::Response& response) {
    if (!_legacyMode) return replyError(response, 404, "Not found");
    const auto wrapper = body(request, response, false);
    if (!wrapper) return;
    const auto data = wrapper->find("data");
    // Missing or non-text "data" becomes null and unparsable text a discarded value; neither is an
    // object, so one check below refuses them all and the stored document survives.
    const Json document = data != wrapper->end() && data->is_string() ? Json::parse(data->get<std::string>(), nullptr, false)
                                                                      : Json();
    if (!document.is_object()) return replyError(response, 400, "Malformed address book");
    // Replaces the whole document without merging, but keeps the licensed device count. For a user
    // with no entry yet one is made, with a count of 0.
    _legacy[user].document = document;
    response.status = 200;
}
