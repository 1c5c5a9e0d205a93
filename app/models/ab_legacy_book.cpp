/*
 * Keeps the address book of an account in step with the single document the server stores for it.
 * A pull unwraps the JSON text in the reply's data member and hands it to deserialize, which swaps
 * in tags, peers and colours and splits the peers at the cap. Edits run the other way: they change
 * those same lists in memory and then await pushAb, which posts what serialize builds. A failed
 * push does not undo the edit, so the next push carries it again unless a pull has replaced the
 * book first. Coroutines that touch the book after a request check a QPointer, because it can be
 * deleted meanwhile.
 */
#include "models/ab_legacy_book.h"

#include "common/my_theme.h"
#include "detach.h"
#include "models/ab_model.h"
#include "models/ab_requests.h"
#include "qv_log.h"
#include "window_context.h"

#include <QPointer>
#include <QSet>

using zelqs::Json;
using zelqs::toStd;

namespace {

const QString kPath = u"/api/ab"_qs;

// The target keeps its alias when it has one; hash, user, host and platform take the source's
// non-empty values.
void merge(const Peer& source, Peer& target) {
    // An empty source value means unknown rather than cleared, so it does not wipe what the target
    // has.
    if (!source.hash().isEmpty()) target.setHash(source.hash());
    for (QString Peer::*field : {&Peer::username, &Peer::hostname, &Peer::platform})
        if (!(source.*field).isEmpty()) target.*field = source.*field;
    // With target alias "Office" and source alias "PC-7" the result stays "Office"; an empty
    // target alias becomes "PC-7".
    if (target.alias.isEmpty()) target.alias = source.alias;
}

QString boolText(bool value) {
    return value ? u"true"_qs : u"false"_qs;
}

} // namespace

QString LegacyAb::name() const {
    return ab::kLegacyName;
}

// A cap of zero or below means no limit. With a cap of 100 the book is full at 100 shown peers;
// the ones held in _overCap are not counted.
bool LegacyAb::isFull() const {
    return _legacyPeerCap > 0 && peers().size() >= _legacyPeerCap;
}

// The edit receives a reference and changes the stored peers in place, without setPeers. Callers
// therefore finish with pushAb, which also calls notifyPeers.
template <typename Edit> void LegacyAb::forEachPeer(Edit edit) {
    for (const auto& peer : peers())
        edit(*peer);
    for (const auto& peer : _overCap)
        edit(*peer);
}

// Returns true only when the reply had a data member that was read without an error. A "null" body
// empties the book and an empty body leaves it alone, and both return false.
QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet) {
    QPointer<BaseAb> self = this;
    QPointer<WindowContext> context = _model->context();
    // Declared outside the try block so that the 401 check at the end still knows the status after
    // a throw. It stays 0 when no reply arrived.
    int status = 0;
    bool result = false;
    try {
        const QUrl url = co_await ab_http::apiUrl(context, kPath);
        const HttpResponse reply = co_await ab_http::send(context, HttpMethod::get, url, std::nullopt);
        if (!self) co_return false;
        status = reply.statusCode;
        const QString body = reply.text();
        // A refused pull is a failure, whatever its body: it must not empty the book.
        if (status != 200) {
            // Such a body holds no error text to show, so a 500 with "null" is reported as "HTTP
            // 500".
            if (body.isEmpty() || body.toLower() == u"null"_qs) throw ab_http::Failure(u"HTTP %1"_qs.arg(status));
            ab_http::decodeObjectReply(reply); // raises the server's error, else "HTTP <status>"
        }
        if (body.toLower() == u"null"_qs) {
            // The hidden peers go as well; if they stayed, the next push would write them back
            // into a book the server reports as empty.
            tags.clear();
            tagColors.set({});
            _overCap.clear();
            setPeers({});
        } else if (!body.isEmpty()) {
            Json object;
            try {
                object = jsonDecodeResp(body, reply.statusCode, JsonKind::object);
            } catch (const ReplyDecodeException& error) {
                throw ab_http::Failure(error.text());
            }
            // A reply with status 200 can still carry an error member, which counts as a failed
            // pull and leaves the book unchanged.
            if (const auto error = object.find("error"); error != object.end())
                throw ab_http::Failure(zelqs::textForm(*error));
            if (const auto data = object.find("data"); data != object.end()) {
                // Read before deserialize runs, because the split into shown and hidden peers
                // depends on it. The clamp comes before the narrowing to int, so 5000000000
                // becomes kMaxItems instead of wrapping. A reply without the member keeps the
                // earlier cap.
                if (const auto cap = object.find("licensed_devices"); cap != object.end() && cap->is_number_integer())
                    _legacyPeerCap = int(std::clamp<qint64>(cap->get<qint64>(), -1, ab::kMaxItems));
                if (!data->is_string()) throw zelqs::RecordTypeError("\"data\" is not a text");
                // The data member is itself JSON text, the counterpart of the dump in pushAb, so
                // it needs a second parse. A document that is null leaves the book as it is but
                // still counts as a successful pull.
                const Json document = Json::parse(data->get<std::string>());
                if (!document.is_null()) deserialize(document);
                result = true;
            }
        }
    } catch (...) {
        const QString error = ab_http::errorText();
        // The exception may have come from an await during which the book was deleted, so this
        // check must precede any use of a member.
        if (!self) co_return false;
        setPullFailure(error, quiet);
    }
    resetLoginOn401(status);
    co_return result;
}

void LegacyAb::deserialize(const Json& document) {
    // Everything is read before anything is replaced: a damaged document leaves the book as it was.
    QStringList names;
    if (const auto list = document.find("tags"); list != document.end() && list->is_array())
        for (const auto& tag : *list)
            if (names.size() < ab::kMaxItems) names << zelqs::textForm(tag);

    PeerList read;
    if (const auto list = document.find("peers"); list != document.end() && list->is_array())
        for (const auto& item : *list)
            if (read.size() < ab::kMaxItems) read << std::make_shared<Peer>(Peer::fromJson(item));

    AbTagColors colorsRead;
    // The colours are JSON text inside the document and need their own parse. Text that does not
    // parse or a value that is not an integer throws here, before the book is touched, and
    // pullAbImpl reports it.
    if (const auto colors = document.find("tag_colors"); colors != document.end() && colors->is_string()) {
        const Json map = Json::parse(colors->get<std::string>());
        if (!map.is_object()) throw zelqs::RecordTypeError("\"tag_colors\" is not an object");
        for (const auto& [tag, color] : map.items()) {
            if (!color.is_number_integer()) throw zelqs::RecordTypeError("a tag colour is not an integer");
            // Colours are unsigned 32-bit values, and 0xFF0071FF is 4278219263, too large for an
            // int. Hence the read as 64 bits; a negative -1 becomes 0xFFFFFFFF.
            if (colorsRead.size() < std::size_t(ab::kMaxItems))
                colorsRead.emplace_back(QString::fromStdString(tag), quint32(color.get<qint64>()));
        }
    }

    // The online state is carried over by id from the peers shown until now, so a pull does not
    // make them all look offline. It has to be collected before setPeers replaces the list.
    QSet<QString> online;
    for (const auto& peer : peers())
        if (peer->online) online.insert(peer->id);
    _overCap.clear();
    // With a cap of 100 and 130 peers read, the first 100 are shown and 30 go to _overCap. The
    // tail must be copied before the resize cuts it off.
    if (_legacyPeerCap > 0 && read.size() > _legacyPeerCap) {
        _overCap = read.mid(_legacyPeerCap);
        read.resize(_legacyPeerCap);
        qvLog(u"legacy ab: %1 peers beyond the cap of %2 kept unshown"_qs.arg(_overCap.size()).arg(_legacyPeerCap));
    }
    for (const auto& peer : read)
        peer->online = online.contains(peer->id);
    tags.set(names);
    setPeers(std::move(read));
    tagColors.set(std::move(colorsRead));
    // Runs last because it works on the new tags and the new colours together.
    fillMissingTagColors();
}

// Shown peers are written first and hidden ones after them. This matches the split in deserialize,
// so an unedited book goes back in the order it was read.
Json LegacyAb::serialize() {
    fillMissingTagColors();
    Json tagList = Json::array();
    for (const auto& tag : tags.value())
        tagList.push_back(toStd(tag));
    Json peerList = Json::array();
    for (const auto& peer : peers())
        peerList.push_back(peer->toCustomJson(true));
    for (const auto& peer : _overCap)
        peerList.push_back(peer->toCustomJson(true));
    Json colors = Json::object();
    for (const auto& [tag, color] : tagColors.value())
        colors[toStd(tag)] = color;
    Json document = Json::object();
    document["tags"] = tagList;
    document["peers"] = peerList;
    document["tag_colors"] = colors.dump();
    return document;
}

// Returns false when nobody is logged in, the request fails or the book is gone. The failure text
// stays in pushError even when no toast is wanted.
QCoro::Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc) {
    qvLog(u"pushAb: toastIfFail:"_qs + boolText(toastIfFail) + u", toastIfSucc:"_qs + boolText(toastIfSucc));
    if (!_model->isLoggedIn()) co_return false;
    QPointer<BaseAb> self = this;
    QPointer<WindowContext> context = _model->context();
    pushError.set(QString());
    // Several edits change peers in place without setPeers, so the change is announced here,
    // before the wait for the server.
    notifyPeers();
    Json body = Json::object();
    // Built before the first await, so the request holds the book as it was at the call. Edits
    // made during the wait travel with their own push.
    body["data"] = serialize().dump();
    QString error;
    try {
        const QUrl url = co_await ab_http::apiUrl(context, kPath);
        const HttpResponse reply = co_await ab_http::send(context, HttpMethod::post, url, body);
        const QString text = reply.text();
        // A 200 with an empty or "null" body is plain success. Other replies are decoded, so that
        // an error inside a 200 reply also fails the push.
        if (reply.statusCode != 200 || !(text.isEmpty() || text.toLower() == u"null"_qs))
            ab_http::decodeObjectReply(reply);
    } catch (...) {
        error = ab_http::errorText();
    }
    if (!self) co_return false;
    if (!error.isEmpty()) {
        pushError.set(translated(u"push_ab_failed_tip"_qs) + u": "_qs + translated(error));
        if (toastIfFail) _model->showErrorToast(pushError.value());
        co_return false;
    }
    if (toastIfSucc) _model->showToast(translated(u"Successful"_qs));
    co_return true;
}

// Fills gaps only: unlike merge it does not overwrite a value the peer already has. The first
// group peer with the same id is used.
void LegacyAb::mergePeerFromGroup(Peer& peer) const {
    for (const auto& group : _model->groupPeers()) {
        if (group->id != peer.id) continue;
        // The raw pointer is needed because shared_ptr has no operator for member pointers.
        for (QString Peer::*field : {&Peer::username, &Peer::hostname, &Peer::platform})
            if ((peer.*field).isEmpty()) peer.*field = group.get()->*field;
        return;
    }
}

// Returns nullopt on success, else a text for the user. With a cap of 3, two peers in the book and
// three new maps, one is added, the rest are dropped, the book is pushed and the cap message
// returned. A failed push takes precedence over that message.
QCoro::Task<std::optional<QString>> LegacyAb::addPeers(QList<Json> maps) {
    bool capReached = false;
    try {
        // The copied list shares its Peer objects with the book, so merging reaches the shown
        // peers directly, while new entries join the book only with setPeers.
        PeerList list = peers();
        for (auto& map : maps) {
            if (_legacyPeerCap > 0 && list.size() >= _legacyPeerCap) {
                capReached = true;
                break;
            }
            if (!map.is_object()) continue;
            // Erasing by key throws on anything but an object, hence the check above. The password
            // is also cleared on the read peer, so none enters the book this way.
            map.erase("password");
            Peer read = Peer::fromJson(map);
            read.setPassword({});
            const auto existing = std::find_if(list.begin(), list.end(),
                                               [&read](const auto& peer) { return peer->id == read.id; });
            if (existing == list.end()) {
                list << std::make_shared<Peer>(std::move(read));
            } else {
                merge(read, **existing);
                mergePeerFromGroup(**existing);
            }
        }
        setPeers(std::move(list));
    } catch (...) {
        co_return ab_http::errorText();
    }
    const bool pushed = co_await pushAb();
    if (!pushed) co_return u"Failed to push to server"_qs;
    if (capReached) co_return translated(u"exceed_max_devices"_qs);
    co_return std::nullopt;
}

// Ids that are not shown are ignored. With a cap of 100 and 30 hidden peers, deleting 5 pushes 95
// + 30 = 125; the next pull then shows 100 and hides 25, so hidden peers move up only at that
// point.
QCoro::Task<bool> LegacyAb::deletePeers(QStringList ids) {
    PeerList kept;
    for (const auto& peer : peers())
        if (!ids.contains(peer->id)) kept << peer;
    setPeers(std::move(kept));
    co_return co_await pushAb();
}

// The colours passed in are not used; fillMissingTagColors supplies them. Names are checked
// against the growing list, so a name given twice is added once.
QCoro::Task<bool> LegacyAb::addTags(QStringList tagNames, AbTagColors) {
    QStringList names = tags.value();
    for (const auto& tag : tagNames)
        if (!names.contains(tag)) names << tag;
    tags.set(names);
    fillMissingTagColors();
    co_return co_await pushAb();
}

// Renaming a tag to its own name is refused too, since that name is already in the list. The tag
// keeps its position.
QCoro::Task<bool> LegacyAb::renameTag(QString oldName, QString newName) {
    if (tags.value().contains(newName)) {
        _model->showErrorToast(u"Tag "_qs + newName + u" already exists"_qs);
        co_return false;
    }
    QStringList names = tags.value();
    for (auto& name : names)
        if (name == oldName) name = newName;
    tags.set(names);
    const std::string from = toStd(oldName), to = toStd(newName);
    // Hidden peers must follow the rename as well, or the next push would give them a tag that the
    // list no longer has.
    forEachPeer([&from, &to](Peer& peer) {
        for (auto& tag : peer.tags)
            if (tag.is_string() && tag.get<std::string>() == from) tag = to;
    });
    AbTagColors colors = tagColors.value();
    const auto found = std::find_if(colors.begin(), colors.end(), [&oldName](const auto& e) { return e.first == oldName; });
    if (found != colors.end()) {
        // The colour is copied out first because the erase invalidates the iterator.
        const quint32 color = found->second;
        colors.erase(found);
        colors.emplace_back(newName, color);
    }
    tagColors.set(std::move(colors));
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::deleteTag(QString tag) {
    selectedTags.removeOne(tag);
    // The selection shown belongs to the current book, which may be another one, so the tag is
    // dropped there too.
    if (&_model->current() != this) _model->current().selectedTags.removeOne(tag);
    QStringList names = tags.value();
    names.removeAll(tag);
    tags.set(names);
    AbTagColors colors = tagColors.value();
    std::erase_if(colors, [&tag](const auto& e) { return e.first == tag; });
    tagColors.set(std::move(colors));
    const std::string name = toStd(tag);
    forEachPeer([&name](Peer& peer) {
        for (auto it = peer.tags.begin(); it != peer.tags.end(); ++it)
            if (it->is_string() && it->get<std::string>() == name) {
                peer.tags.erase(it);
                // The erase invalidates the loop's iterator, so the walk has to stop here.
                break;
            }
    });
    co_return co_await pushAb();
}

// A tag the book does not have gets no colour entry, yet the push still runs.
QCoro::Task<bool> LegacyAb::setTagColor(QString tag, quint32 color) {
    if (tags.value().contains(tag)) {
        AbTagColors colors = tagColors.value();
        const auto found = std::find_if(colors.begin(), colors.end(), [&tag](const auto& e) { return e.first == tag; });
        if (found != colors.end())
            found->second = color;
        else
            colors.emplace_back(tag, color);
        tagColors.set(std::move(colors));
    }
    co_return co_await pushAb();
}

// Replaces the whole tag set of the given peers instead of adding to it. An empty list of names
// removes all their tags.
QCoro::Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList tagNames) {
    Json list = Json::array();
    for (const auto& tag : tagNames)
        list.push_back(toStd(tag));
    for (const auto& peer : peers())
        if (ids.contains(peer->id)) peer->tags = list;
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeAlias(QString alias, QString id) {
    const auto peer = findPeer(id);
    if (!peer) co_return false;
    peer->alias = alias;
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash) {
    const auto peer = findPeer(id);
    // An unknown id or an unchanged hash leaves nothing to save, so it reports success without a
    // request.
    if (!peer || peer->hash() == hash) co_return true;
    peer->setHash(hash);
    co_return co_await pushAb(false, false);
}

QCoro::Task<> LegacyAb::syncFromRecent(PeerList recentPeers) {
    QPointer<BaseAb> self = this;
    bool changed = false;
    PeerList list = peers();
    for (const auto& recent : recentPeers) {
        const auto existing = std::find_if(list.begin(), list.end(),
                                           [&recent](const auto& peer) { return peer->id == recent->id; });
        const bool hidden = std::any_of(_overCap.begin(), _overCap.end(),
                                        [&recent](const auto& peer) { return peer->id == recent->id; });
        // Adding a hidden peer again would put it into the pushed document twice.
        if (hidden) continue;
        if (existing == list.end()) {
            // Goes on instead of stopping, because a later recent peer may already be in the book
            // and can still be merged.
            if (_legacyPeerCap > 0 && list.size() >= _legacyPeerCap) continue;
            list << recent;
            changed = true;
        } else {
            // The merge works in place, so a copy is needed to tell whether anything changed;
            // without a change no push is made.
            const Peer before = **existing;
            merge(*recent, **existing);
            if (!peerSyncEqual(before, **existing)) changed = true;
        }
    }
    // Peers are only ever added to this list, so a different size means new entries. Merged values
    // are already in the shared objects.
    if (list.size() != peers().size()) setPeers(std::move(list));
    if (!changed) co_return;
    co_await pushAb(false, false);
    if (!self) co_return;
    _model->refreshTab();
}
