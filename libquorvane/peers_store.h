#pragma once

// Peers this computer knows: recent peers with their records, favourites, discovered peers, peer
// options and per-peer UI options, in "peers.json"; the address-book and group caches, kept as
// the exact texts the application saved (sealed on disk: they carry the access token).

#include "json_document.h"
#include "secret_box.h"
#include "tabled_object.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A peer list in the load events' form, written one peer at a time, so that a list of thousands
// never stands as a whole tree beside its text.
struct PeerListText {
    std::string text;
    std::vector<std::string> ids;

    void add(const Json& peer);
    // The JSON list; "" for no peer, as the load events send it.
    std::string take();
};

class PeersStore {
public:
    PeersStore(const std::filesystem::path& folder, std::shared_ptr<SecretBox> secrets);

    // Peer records in the peer-list form, as the load events carry them.
    PeerListText recentPeers();
    PeerListText favPeers();
    PeerListText lanPeers();
    void discover();
    // Replaces the store by `recent` recent, `fav` favourite and `lan` discovered peers of every
    // platform, some with aliases, tags, passwords and online (the demo and test store).
    void fill(int recent, int fav, int lan);
    static constexpr int kMaxFill = 100000;
    // Online in the filled store (the configured "online_peers" count too).
    bool isOnline(const std::string& id);
    std::vector<std::string> recentIds();

    std::vector<std::string> fav();
    void storeFav(const std::vector<std::string>& ids);
    void removePeer(const std::string& id);
    void removeDiscovered(const std::string& id);
    bool exists(const std::string& id);
    bool hasPassword(const std::string& id);
    void forgetPassword(const std::string& id);
    std::string lastRemoteId();
    std::string takeNewStoredPeers();
    std::string recentPeersForAb(const std::string& filterJson);

    std::string option(const std::string& id, const std::string& key);
    void setOption(const std::string& id, const std::string& key, const std::string& value);
    std::string uiOption(const std::string& id, const std::string& key);
    void setUiOption(const std::string& id, const std::string& key, const std::string& value);
    std::string peerRecord(const std::string& id);
    // The peer's port-forwarding rules in its record: [[local port, host, remote port], ...].
    Json portForwards(const std::string& id);
    // Changes the rules in one step, so that two changes at once lose nothing.
    void updatePortForwards(const std::string& id, const std::function<void(Json& rules)>& change);

    void saveCache(const std::string& name, const std::string& text);
    std::string loadCache(const std::string& name);
    void clearCache(const std::string& name);
    // The home folder was emptied (test control): the next use seeds the store as a new home's.
    void seedOnNextUse() { _seedPending = true; }

private:
    static Json listForm(const Json* record, const Json* options, const std::string& id);
    // The peers of a stored list of IDs ("recent", "fav") that `wanted` (when set) keeps.
    PeerListText storedList(const char* list, const std::function<bool(const std::string&)>& wanted);
    void seedIfNew();

    StoreDocument<TabledObject> _peers;
    JsonDocument _caches;
    std::shared_ptr<SecretBox> _secrets;
    std::atomic<bool> _seedPending = false;
    friend PeersStore& peersStore();
};

PeersStore& peersStore();
void registerPeersOperations();

} // namespace standin
