#include "models/peer_model.h"

#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QSet>

#include <algorithm>

using zelqs::Json;
using zelqs::toStd;

namespace {

// A text value of an event, as it stands in the event; throws when it is absent or not text.
const std::string& eventString(const Json& event, const char* key) {
    const auto found = event.find(key);
    if (found == event.end() || !found->is_string())
        throw zelqs::RecordTypeError(std::string("the event's \"") + key + "\" is not a text");
    return found->get_ref<const std::string&>();
}

QString requireEventText(const Json& event, const char* key) {
    return QString::fromStdString(eventString(event, key));
}

// Platforms and user names repeat over thousands of peers: each distinct text is kept once (up
// to a bound, so that a list of all different names costs no more than without).
class SharedTexts {
public:
    void share(QString& text) {
        if (text.isEmpty()) return;
        if (const auto known = _texts.constFind(text); known != _texts.cend())
            text = *known;
        else if (_texts.size() < kMaxTexts)
            _texts.insert(text);
    }

private:
    static constexpr qsizetype kMaxTexts = 64;
    QSet<QString> _texts;
};

// A text value of an event that may be absent or null; throws when it is something else.
std::optional<QString> optionalEventText(const Json& event, const char* key) {
    const auto found = event.find(key);
    if (found == event.end() || found->is_null()) return std::nullopt;
    return requireEventText(event, key);
}

} // namespace

bool matchPeer(const QString& searchText, const PeerSearchFields& peer, bool searchNote) {
    if (searchText.isEmpty()) return true;
    const auto has = [&searchText](const QString& field) { return field.toLower().contains(searchText); };
    return has(peer.id) || has(peer.hostname) || has(peer.username) || has(peer.alias) ||
           (searchNote && has(peer.note));
}

Peer Peer::fromJson(const Json& json) {
    zelqs::requireObject(json, "a peer");
    Peer peer;
    peer.id = zelqs::readText(json, "id");
    peer.setHash(zelqs::readText(json, "hash"));
    peer.setPassword(zelqs::readText(json, "password"));
    peer.username = zelqs::readText(json, "username");
    peer.hostname = zelqs::readText(json, "hostname");
    peer.platform = zelqs::readText(json, "platform");
    peer.alias = zelqs::readText(json, "alias");
    if (const auto tags = json.find("tags"); tags != json.end() && !tags->is_null()) {
        if (!tags->is_array())
            throw zelqs::RecordTypeError(std::string("\"tags\" must be a list, not ") + tags->type_name());
        peer.tags = *tags;
    }
    // Travels as text; a JSON boolean is not the text "true".
    const auto relay = json.find("forceAlwaysRelay");
    peer.forceAlwaysRelay = relay != json.end() && relay->is_string() && relay->get<std::string>() == "true";
    peer.setRdpPort(zelqs::readText(json, "rdpPort"));
    peer.setRdpUsername(zelqs::readText(json, "rdpUsername"));
    peer.setLoginName(zelqs::readText(json, "loginName"));
    peer.setDeviceGroupName(zelqs::readText(json, "device_group_name"));
    const auto note = json.find("note");
    if (note != json.end() && note->is_string())
        peer.setNote(QString::fromStdString(note->get<std::string>()));
    if (const auto same = json.find("same_server"); same != json.end() && !same->is_null()) {
        if (!same->is_boolean())
            throw zelqs::RecordTypeError(std::string("\"same_server\" must be a boolean, not ") +
                                         same->type_name());
        peer.sameServer = same->get<bool>();
    }
    return peer;
}

std::shared_ptr<Peer> Peer::copy(const Peer& other) {
    return std::make_shared<Peer>(other);
}

Json Peer::toJson() const {
    Json json = Json::object();
    json["id"] = toStd(id);
    json["hash"] = toStd(hash());
    json["password"] = toStd(password());
    json["username"] = toStd(username);
    json["hostname"] = toStd(hostname);
    json["platform"] = toStd(platform);
    json["alias"] = toStd(alias);
    json["tags"] = tags;
    json["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
    json["rdpPort"] = toStd(rdpPort());
    json["rdpUsername"] = toStd(rdpUsername());
    json["loginName"] = toStd(loginName());
    json["device_group_name"] = toStd(deviceGroupName());
    json["note"] = toStd(note());
    json["same_server"] = sameServer ? Json(*sameServer) : Json();
    return json;
}

Json Peer::toCustomJson(bool includingHash) const {
    Json json = Json::object();
    json["id"] = toStd(id);
    json["username"] = toStd(username);
    json["hostname"] = toStd(hostname);
    json["platform"] = toStd(platform);
    json["alias"] = toStd(alias);
    json["tags"] = tags;
    if (includingHash) json["hash"] = toStd(hash());
    return json;
}

Json Peer::toGroupCacheJson() const {
    Json json = Json::object();
    json["id"] = toStd(id);
    json["username"] = toStd(username);
    json["hostname"] = toStd(hostname);
    json["platform"] = toStd(platform);
    json["loginName"] = toStd(loginName());
    json["device_group_name"] = toStd(deviceGroupName());
    return json;
}

Peers::Peers(QString loadEvent, QString name, WindowContext* context, GetInitPeers getInitPeers)
    : _loadEvent(std::move(loadEvent)), _name(std::move(name)), _getInitPeers(std::move(getInitPeers)) {
    _peers = initPeers();
    auto& ffi = context->platformFFI();
    const QPointer<Peers> self = this;
    ffi.registerEventHandler(u"callback_query_onlines"_qs, _name, [self](const GlobalEvent& event) {
        if (self) self->updateOnlineState(event);
    });
    ffi.registerEventHandler(_loadEvent, _name, [self](const GlobalEvent& event) {
        if (self) self->updatePeers(event);
    });
}

std::shared_ptr<PeerList> Peers::initPeers() const {
    std::shared_ptr<PeerList> list = _getInitPeers ? _getInitPeers() : nullptr;
    return list ? list : std::make_shared<PeerList>();
}

void Peers::updatePeers(const Json& event) {
    const auto onlineStates = getOnlineStates();
    // Read before anything changes: a load without its "peers" text leaves the list as it was.
    _peers = _getInitPeers ? initPeers() : std::make_shared<PeerList>(decodePeers(eventString(event, "peers")));
    _ids.clear();
    if (const auto ids = optionalEventText(event, "ids")) _ids = ids->split(u',');
    // The IDs mostly name the list's peers in the list's order: they share the peers' texts.
    for (qsizetype i = 0; i < std::min(_ids.size(), _peers->size()); ++i) {
        if (_ids[i] == _peers->at(i)->id) _ids[i] = _peers->at(i)->id;
    }
    for (const auto& peer : std::as_const(*_peers))
        peer->online = onlineStates.value(peer->id, false);
    _event = UpdateEvent::load;
    emit changed();
}

PeerList Peers::decodePeers(const std::string& text) {
    if (text.empty()) return {};
    try {
        // Each peer is taken as soon as its object is read and then dropped from the document: a
        // list of thousands never stands as a whole tree beside its peers, whose small blocks
        // would otherwise be strewn among the tree's freed ones and keep that memory resident.
        PeerList peers;
        SharedTexts shared;
        const auto takePeer = [&peers, &shared](int depth, Json::parse_event_t event, Json& parsed) {
            if (depth != 1 || event != Json::parse_event_t::object_end) return true;
            auto peer = std::make_shared<Peer>(Peer::fromJson(parsed));
            shared.share(peer->platform);
            shared.share(peer->username);
            peers.append(std::move(peer));
            return false;
        };
        const auto json = Json::parse(text, takePeer);
        if (!json.is_array()) throw zelqs::RecordTypeError(std::string("not a list but ") + json.type_name());
        // What is left is not an object; read as a peer it gives the error.
        for (const auto& element : json)
            peers.append(std::make_shared<Peer>(Peer::fromJson(element)));
        return peers;
    } catch (const Json::parse_error& error) {
        // The parser's own text quotes the input, which may hold a password.
        qvLog(u"peers(): invalid JSON at byte "_qs + QString::number(error.byte));
    } catch (const std::exception&) {
        qvLog(u"peers(): "_qs + currentExceptionLogText());
    }
    return {};
}

QHash<QString, bool> Peers::getOnlineStates() const {
    QHash<QString, bool> states;
    for (const auto& peer : std::as_const(*_peers))
        states.insert(peer->id, peer->online);
    return states;
}

void Peers::updateOnlineState(const Json& event) {
    int changes = 0;
    const auto apply = [this, &changes, &event](const char* key, bool online) {
        // An absent key changes nothing; an empty ID names no peer.
        const auto ids = optionalEventText(event, key);
        if (!ids) return;
        for (const auto& id : ids->split(u',', Qt::SkipEmptyParts)) {
            for (const auto& peer : std::as_const(*_peers)) {
                if (peer->id != id || peer->online == online) continue;
                peer->online = online;
                ++changes;
            }
        }
    };
    apply("onlines", true);
    apply("offlines", false);
    if (changes == 0) return;
    _event = UpdateEvent::online;
    emit changed();
}
