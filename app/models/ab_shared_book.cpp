/*
 * Keeps a book's peers and tags in step with the account server. A pull reads the peers page by
 * page, then the tags, into locals, and stores them once both reads have succeeded. Edits build
 * JSON bodies that go through action, which adds the book's guid to the path and returns an error
 * text. syncFromRecent works the other way round: it writes recent session data into the peers
 * held here and sends the changed members. The book can be destroyed during an await, so code that
 * touches its members afterwards checks a QPointer first.
 */
#include "models/ab_shared_book.h"

#include "common/my_theme.h"
#include "detach.h"
#include "models/ab_model.h"
#include "models/ab_requests.h"
#include "qv_log.h"
#include "window_context.h"

#include <QHash>
#include <QPointer>

using zelqs::Json;
using zelqs::toStd;

namespace {

// Gives an array even for one text or none, the form the delete requests and the "tags" member are
// sent in.
Json textList(const QStringList& texts) {
    Json list = Json::array();
    for (const auto& text : texts)
        list.push_back(toStd(text));
    return list;
}

// Takes the recent session's user, host, platform (unless the server knows the peer itself) and,
// for the personal book, its hash into the book peer; the members that changed.
Json syncUpdate(Peer& bookPeer, const Peer& recent, bool personal, bool* cacheToSave) {
    // Each changed member goes into the book peer and into the update together; an empty object
    // tells the caller that there is nothing to send.
    Json update = Json::object();
    if (bookPeer.sameServer != true) {
        const std::pair<QString Peer::*, const char*> fields[] = {
            {&Peer::username, "username"}, {&Peer::hostname, "hostname"}, {&Peer::platform, "platform"}};
        for (const auto& [field, key] : fields) {
            const QString& value = recent.*field;
            // An empty value in the recent session means unknown and does not wipe what the book
            // holds.
            if (!value.isEmpty() && value != bookPeer.*field) {
                bookPeer.*field = value;
                update[key] = toStd(value);
            }
        }
    }
    if (personal && !recent.hash().isEmpty() && recent.hash() != bookPeer.hash()) {
        bookPeer.setHash(recent.hash());
        update["hash"] = toStd(recent.hash());
        *cacheToSave = true;
    }
    return update;
}

} // namespace

Ab::Ab(AbModel* model, AbProfile profile, bool personal)
    : BaseAb(model), _profile(std::move(profile)), _personal(personal) {}

QString Ab::name() const {
    return _personal ? ab::kPersonalName : _profile.name;
}

bool Ab::canWrite() const {
    return _personal || _profile.rule == ShareRule::readWrite || _profile.rule == ShareRule::fullControl;
}

// A cap of 0 or less means no limit; with a cap of 100, the book is full from the 100th peer on.
bool Ab::isFull() const {
    const int cap = _model->abPeerCap();
    return cap > 0 && peers().size() >= cap;
}

QCoro::Task<bool> Ab::pullAbImpl(bool quiet) {
    QPointer<BaseAb> self = this;
    PeerList list;
    const bool peersRead = co_await fetchPeers(list, quiet);
    if (!self) co_return false;
    // Only a whole pull replaces the book: after a failure it shows what it showed, beside the error.
    if (!peersRead) co_return false;
    // Tags are asked for after the peers were read; if this second read fails, the peers just
    // fetched are dropped with it, so the book does not mix new peers with old tags.
    AbTagColors tagList;
    const bool tagsRead = co_await fetchTags(tagList, quiet);
    if (!self || !tagsRead) co_return false;
    setPeers(std::move(list));
    QStringList names;
    for (const auto& entry : tagList)
        names << entry.first;
    tags.set(names);
    tagColors.set(tagList);
    co_return true;
}

// Fills `list`, which lives in the caller's frame and so stays valid across the awaits here. False
// means a failure, already reported through endFetch, or a book that is gone.
QCoro::Task<bool> Ab::fetchPeers(PeerList& list, bool quiet) {
    QPointer<BaseAb> self = this;
    QPointer<WindowContext> context = _model->context();
    // Copied before the first await, so every page asks for the same book even if setSharedProfile
    // replaces the profile in between.
    const QString bookGuid = guid();
    // Maps a peer id to its index in `list`, to find repeats without a search.
    QHash<QString, qsizetype> positions;
    try {
        const QUrl base = co_await ab_http::apiUrl(context, u"/api/ab/peers"_qs);
        qint64 total = 0;
        int page = 0;
        while (true) {
            ++page;
            const QUrl url = ab_http::withQuery(base, {{u"current"_qs, QString::number(page)},
                                                       {u"pageSize"_qs, QString::number(ab::kPageSize)},
                                                       {u"ab"_qs, bookGuid}});
            const HttpResponse reply = co_await ab_http::send(context, HttpMethod::post, url, std::nullopt);
            if (!self) co_return false;
            // Stored before the checks that may throw, because endFetch reads it after a failure
            // too.
            _lastStatus = reply.statusCode;
            account_pages::checkPageBytes(reply.body.size());
            const Json object = ab_http::decodeObjectReply(reply);
            const auto take = [&list, &positions](const Json& item) {
                auto peer = std::make_shared<Peer>(Peer::fromJson(item));
                // A repeated id replaces the earlier peer in its old place: a, b, a gives the
                // second a, then b. This also works once the list is full, when new ids are
                // dropped.
                if (const auto at = positions.constFind(peer->id); at != positions.constEnd()) {
                    list[*at] = peer;
                } else if (list.size() < ab::kMaxItems) {
                    positions.insert(peer->id, list.size());
                    list.append(peer);
                }
            };
            if (!account_pages::readPage(object, page, total, take, u"pull ab peers"_qs)) break;
        }
    } catch (...) {
        const QString error = ab_http::errorText();
        // Checked before endFetch, which uses members. A closed window also lands here, since the
        // null context makes send throw.
        if (!self) co_return false;
        co_return endFetch(error, quiet);
    }
    co_return endFetch(std::nullopt, quiet);
}

// Runs after success and failure alike, so the status of the last reply is looked at in both
// cases.
bool Ab::endFetch(const std::optional<QString>& error, bool quiet) {
    if (error) setPullFailure(*error, quiet);
    resetLoginOn401(_lastStatus);
    return !error;
}

// Reads the tags in one request without pages. The reply is a JSON array, not an object, so
// decodeObjectReply cannot be used and the status is checked here.
QCoro::Task<bool> Ab::fetchTags(AbTagColors& list, bool quiet) {
    QPointer<BaseAb> self = this;
    QPointer<WindowContext> context = _model->context();
    try {
        const QUrl url = co_await ab_http::apiUrl(context, u"/api/ab/tags/"_qs + guid());
        const HttpResponse reply = co_await ab_http::send(context, HttpMethod::post, url, std::nullopt);
        if (!self) co_return false;
        _lastStatus = reply.statusCode;
        Json items;
        try {
            items = jsonDecodeResp(reply.text(), reply.statusCode, JsonKind::list);
        } catch (const ReplyDecodeException& error) {
            throw ab_http::Failure(error.text());
        }
        if (reply.statusCode != 200) throw ab_http::Failure(u"HTTP %1"_qs.arg(reply.statusCode));
        for (const auto& item : items) {
            zelqs::requireObject(item, "a tag");
            const QString name = zelqs::readText(item, "name");
            const auto color = item.find("color");
            // One tag without an integer colour fails the whole read, and with it the pull.
            if (color == item.end() || !color->is_number_integer())
                throw zelqs::RecordTypeError("the colour of a tag is not an integer");
            // Keeps the low 32 bits, so a colour sent as a signed number still fits: -65536
            // becomes 4294901760, which is 0xFFFF0000.
            const auto value = quint32(color->get<qint64>());
            // A repeated name keeps its first place and takes the last colour.
            const auto same = std::find_if(list.begin(), list.end(), [&name](const auto& e) { return e.first == name; });
            if (same != list.end())
                same->second = value;
            else if (list.size() < std::size_t(ab::kMaxItems))
                list.emplace_back(name, value);
        }
    } catch (...) {
        const QString error = ab_http::errorText();
        if (!self) co_return false;
        co_return endFetch(error, quiet);
    }
    co_return endFetch(std::nullopt, quiet);
}

QCoro::Task<QString> Ab::action(HttpMethod method, QString path, Json body) {
    QPointer<WindowContext> context = _model->context();
    // The guid goes on the end, so `path` has to end in a slash. It is read before the first
    // await; no member is used after that, so this coroutine needs no check of the book.
    const QUrl url = co_await ab_http::apiUrl(context, path + guid());
    const HttpResponse reply = co_await ab_http::send(context, method, url, std::move(body));
    co_return ab_http::jsonDecodeActionResp(reply);
}

// Edits sent before a failure are not taken back: if the second of three is refused, the first
// stands and the third is not sent. An empty list gives true without a request.
QCoro::Task<bool> Ab::editEach(QString operation, HttpMethod method, QString path, QList<Json> bodies) {
    QPointer<BaseAb> self = this;
    QString error;
    try {
        for (auto& body : bodies) {
            error = co_await action(method, path, std::move(body));
            if (!self) co_return false;
            if (!error.isEmpty()) break;
        }
    } catch (...) {
        error = ab_http::errorText();
        qvLog(operation + u" err: "_qs + logText(error));
    }
    if (!self) co_return false;
    if (error.isEmpty()) co_return true;
    // Also a transport failure: the user made this change and must learn that it did not happen.
    _model->showErrorToast(error);
    co_return false;
}

QCoro::Task<bool> Ab::singleEdit(QString operation, HttpMethod method, QString path, Json body) {
    const QList<Json> bodies{std::move(body)};
    co_return co_await editEach(operation, method, path, bodies);
}

// Gives no value on success, otherwise the error text for the caller to show; no toast is raised
// here. Peers added before a failure stay added.
QCoro::Task<std::optional<QString>> Ab::addPeers(QList<Json> maps) {
    QPointer<BaseAb> self = this;
    try {
        for (auto& map : maps) {
            if (!map.is_object()) continue;
            const QString id = zelqs::readText(map, "id");
            if (findPeer(id)) continue; // existing peers are not updated
            const int cap = _model->abPeerCap();
            if (cap > 0 && peers().size() >= cap) co_return translated(u"exceed_max_devices"_qs);
            // A personal book stores hashes and a shared one passwords, so the member of the other
            // kind is removed before sending.
            map.erase(_personal ? "password" : "hash");
            const QString error = co_await action(HttpMethod::post, u"/api/ab/peer/add/"_qs, map);
            if (!self) co_return u"The address book was closed"_qs;
            if (!error.isEmpty()) co_return error;
        }
    } catch (...) {
        co_return ab_http::errorText();
    }
    co_return std::nullopt;
}

// Sends all ids in one request, unlike changeTagForPeers, which needs one for each id.
QCoro::Task<bool> Ab::deletePeers(QStringList ids) {
    return singleEdit(u"deletePeers"_qs, HttpMethod::delete_, u"/api/ab/peer/"_qs, textList(ids));
}

QCoro::Task<bool> Ab::addTags(QStringList tagNames, AbTagColors colors) {
    QList<Json> bodies;
    for (const auto& tag : tagNames) {
        std::optional<quint32> color;
        // There is no break, so the last colour given for a name wins; a tag without one gets a
        // colour derived from its name.
        for (const auto& [name, value] : colors)
            if (name == tag) color = value;
        if (!color) color = str2color2(tag, tagColorValues()).rgba();
        Json body = Json::object();
        body["name"] = toStd(tag);
        body["color"] = *color;
        bodies << std::move(body);
    }
    co_return co_await editEach(u"addTags"_qs, HttpMethod::post, u"/api/ab/tag/add/"_qs, bodies);
}

QCoro::Task<bool> Ab::renameTag(QString oldName, QString newName) {
    // Compared with the tags of the last pull, without asking the server; keeping the old name is
    // refused in the same way.
    if (tags.value().contains(newName)) {
        _model->showErrorToast(u"Tag "_qs + newName + u" already exists"_qs);
        co_return false;
    }
    Json body = Json::object();
    body["old"] = toStd(oldName);
    body["new"] = toStd(newName);
    co_return co_await singleEdit(u"renameTag"_qs, HttpMethod::put, u"/api/ab/tag/rename/"_qs, body);
}

QCoro::Task<bool> Ab::setTagColor(QString tag, quint32 color) {
    Json body = Json::object();
    body["name"] = toStd(tag);
    body["color"] = color;
    co_return co_await singleEdit(u"setTagColor"_qs, HttpMethod::put, u"/api/ab/tag/update/"_qs, body);
}

QCoro::Task<bool> Ab::deleteTag(QString tag) {
    return singleEdit(u"deleteTag"_qs, HttpMethod::delete_, u"/api/ab/tag/"_qs, textList(QStringList(tag)));
}

QCoro::Task<bool> Ab::changeTagForPeers(QStringList ids, QStringList tagNames) {
    QList<Json> bodies;
    for (const auto& id : ids) {
        Json body = Json::object();
        body["id"] = toStd(id);
        body["tags"] = textList(tagNames);
        bodies << std::move(body);
    }
    co_return co_await editEach(u"changeTagForPeers"_qs, HttpMethod::put, u"/api/ab/peer/update/"_qs, bodies);
}

// The body carries the id and the one member to change, as in the other peer updates below.
QCoro::Task<bool> Ab::changeAlias(QString alias, QString id) {
    Json body = Json::object();
    body["id"] = toStd(id);
    body["alias"] = toStd(alias);
    co_return co_await singleEdit(u"changeAlias"_qs, HttpMethod::put, u"/api/ab/peer/update/"_qs, body);
}

QCoro::Task<bool> Ab::changeNote(QString id, QString note) {
    Json body = Json::object();
    body["id"] = toStd(id);
    body["note"] = toStd(note);
    co_return co_await singleEdit(u"changeNote"_qs, HttpMethod::put, u"/api/ab/peer/update/"_qs, body);
}

QCoro::Task<bool> Ab::changeSharedPassword(QString id, QString password) {
    // A personal book refuses without a request or a toast.
    if (_personal) co_return false;
    Json body = Json::object();
    body["id"] = toStd(id);
    body["password"] = toStd(password);
    co_return co_await singleEdit(u"changeSharedPassword"_qs, HttpMethod::put, u"/api/ab/peer/update/"_qs, body);
}

QCoro::Task<bool> Ab::changePersonalHashPassword(QString id, QString hash) {
    // A hash belongs to the account's own book only.
    if (!_personal) co_return false;
    // A peer that is not in the book has nothing to update, which counts as success.
    if (!findPeer(id)) co_return true;
    Json body = Json::object();
    body["id"] = toStd(id);
    body["hash"] = toStd(hash);
    co_return co_await singleEdit(u"changePersonalHashPassword"_qs, HttpMethod::put, u"/api/ab/peer/update/"_qs,
                                  body);
}

// False stands for nothing to send as well as for a refused edit. Transport failures pass through
// and end the whole loop in syncFromRecent.
QCoro::Task<bool> Ab::trySyncOnePeer(std::shared_ptr<Peer> bookPeer, Peer recent, bool* cacheToSave) {
    Json update = syncUpdate(*bookPeer, recent, _personal, cacheToSave);
    if (update.empty()) co_return false;
    // Added after the check for an empty update, which would otherwise never be empty.
    update["id"] = toStd(bookPeer->id);
    const QString error = co_await action(HttpMethod::put, u"/api/ab/peer/update/"_qs, update);
    if (error.isEmpty()) co_return true;
    qvLog(u"syncOnePeer errMsg: "_qs + logText(error));
    co_return false;
}

QCoro::Task<> Ab::syncFromRecent(PeerList recentPeers) {
    QPointer<BaseAb> self = this;
    bool changedOnScreen = false;
    bool cacheToSave = false;
    try {
        QHash<QString, std::shared_ptr<Peer>> recentById;
        // Runs from the back because insert overwrites: for a1, b, a2 with a1 and a2 sharing an
        // id, a1 goes in last and stays.
        for (auto it = recentPeers.crbegin(); it != recentPeers.crend(); ++it)
            recentById.insert((*it)->id, *it); // the first of an id wins
        // A copy, since a pull during an await may replace the book's own list while this loop
        // runs.
        const PeerList bookPeers = peers();
        for (const auto& bookPeer : bookPeers) {
            const auto recent = recentById.value(bookPeer->id);
            if (!recent) continue;
            const bool synced = co_await trySyncOnePeer(bookPeer, *recent, &cacheToSave);
            if (!self) co_return;
            changedOnScreen = changedOnScreen || synced;
        }
    } catch (...) {
        qvLog(u"syncFromRecent err: "_qs + currentExceptionLogText());
        co_return;
    }
    // Views need telling only when this book is the one selected.
    if (changedOnScreen && _model->currentName.value() == name()) notifyPeers();
    if (cacheToSave) _model->saveCache();
}
