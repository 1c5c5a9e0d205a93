#pragma once

// The address-book part of a fake account server: books per user (a personal book each, shared
// books with their rules 1 read-only, 2 read/write, 3 full control), their tags and peers, paging,
// the one-document books of an older server (legacy mode), and faults on request. State lives
// between requests; every handler is thread-safe. Another fake server can host it through
// install(), which only needs to know the user of a request.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeAddressBooks {
public:
    using Json = nlohmann::ordered_json;
    // The account a request speaks for; none answers 401.
    using UserOfRequest = std::function<std::optional<std::string>(const httplib::Request&)>;

    struct Recorded {
        std::string method;
        std::string path;
        std::string query; // as sent, e.g. "current=1&pageSize=100&ab=g1"
        std::string body;
        std::multimap<std::string, std::string> headers;

        Json json() const { return Json::parse(body, nullptr, false); }
    };

    void install(httplib::Server& server, UserOfRequest userOfRequest);

    // --- Books kept peer by peer
    // The user's personal book, made on first use; its guid.
    std::string personalBook(const std::string& user);
    // A book owned by `owner` that others reach through share(); its guid.
    std::string addSharedBook(const std::string& owner, const std::string& name, Json info = nullptr);
    void share(const std::string& guid, const std::string& user, int rule);
    void addPeer(const std::string& guid, Json peer);
    void addTag(const std::string& guid, const std::string& name, std::uint32_t color);
    // "max_peer_one_ab" of the settings; 0 means no cap.
    void setMaxPeersPerBook(int cap);
    Json peers(const std::string& guid) const;
    Json tags(const std::string& guid) const; // [{"name", "color"}, ...]

    // --- The older server: one document per account, no personal book
    void setLegacyMode(bool on);
    void setLegacyDocument(const std::string& user, Json document, int licensedDevices = 0);
    // The document last stored for the user (null when none).
    Json legacyDocument(const std::string& user) const;

    // --- Faults and timing
    // The next request whose method and path start with these gets `status` and `body` instead.
    void failNext(const std::string& method, const std::string& pathPrefix, int status, std::string body);
    // Requests whose path starts with `pathPrefix` wait until release().
    void hold(const std::string& pathPrefix);
    void release();
    // Whether a held request is waiting.
    bool holding() const;

    std::vector<Recorded> requests() const;
    std::vector<Recorded> requestsTo(const std::string& method, const std::string& pathPrefix) const;
    void clearRequests();

private:
    struct Tag {
        std::string name;
        std::uint32_t color = 0;
    };
    struct Book {
        std::string guid;
        std::string name;
        std::string owner;
        bool personal = false;
        Json info;
        std::map<std::string, int> shares; // user to rule
        std::vector<Json> peers;           // objects, each with a text "id"
        std::vector<Tag> tags;
    };
    struct Legacy {
        Json document;
        int licensedDevices = 0;
    };
    struct Fault {
        std::string method;
        std::string pathPrefix;
        int status = 500;
        std::string body;
    };
    using Handler = std::function<void(const std::string& user, const httplib::Request&, httplib::Response&)>;

    void route(httplib::Server& server, const std::string& method, const std::string& pattern, Handler handler);
    // Rule of `user` on the book: 3 for its owner, its share otherwise, 0 without access.
    int ruleOf(const Book& book, const std::string& user) const;
    Book* readable(const std::string& guid, const std::string& user, httplib::Response& response);
    Book* writable(const std::string& guid, const std::string& user, httplib::Response& response);
    Json* findPeer(Book& book, const std::string& id);

    void onPersonal(const std::string& user, const httplib::Request&, httplib::Response&);
    void onSettings(const std::string& user, const httplib::Request&, httplib::Response&);
    void onProfiles(const std::string& user, const httplib::Request&, httplib::Response&);
    void onPeers(const std::string& user, const httplib::Request&, httplib::Response&);
    void onTags(const std::string& user, const httplib::Request&, httplib::Response&);
    // Edits of a writable book, handed its parsed request body.
    void onAddPeer(Book& book, Json peer, httplib::Response&);
    void onDeletePeers(Book& book, Json ids, httplib::Response&);
    void onUpdatePeer(Book& book, Json update, httplib::Response&);
    void onAddTag(Book& book, Json tag, httplib::Response&);
    void onRenameTag(Book& book, Json rename, httplib::Response&);
    void onUpdateTag(Book& book, Json tag, httplib::Response&);
    void onDeleteTag(Book& book, Json names, httplib::Response&);
    void onLegacyGet(const std::string& user, const httplib::Request&, httplib::Response&);
    void onLegacyPost(const std::string& user, const httplib::Request&, httplib::Response&);

    mutable std::mutex _mutex;
    UserOfRequest _userOfRequest;
    std::condition_variable _released;
    std::vector<std::string> _held;
    int _waiting = 0;
    std::map<std::string, Book> _books; // by guid
    std::vector<std::string> _bookOrder;
    std::map<std::string, std::string> _personal; // user to guid
    std::map<std::string, Legacy> _legacy;
    bool _legacyMode = false;
    int _maxPeers = 0;
    int _nextGuid = 1;
    std::vector<Fault> _faults;
    std::vector<Recorded> _requests;
};
