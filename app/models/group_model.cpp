/*
 * Fetches the device groups, users and peers the account may reach, page by page from the API
 * server, and publishes them as observable lists that views filter. A pull fetches the three lists
 * one after another and changes the shown ones after the users and peers have arrived; then it
 * announces the result and either saves a cache or reports an expired login. The cache fills the
 * lists before the first pull and is tied to the access token it was saved with. The flags
 * groupLoading and _initialized keep pulls from overlapping or repeating, and _lastStatusCode
 * carries the HTTP status from the page loop back to pull. Code after a co_await checks that the
 * model, and the window where it is used, still exist.
 */
#include "models/group_model.h"

#include "detach.h"
#include "models/account_pages.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "utils/http_service.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHash>
#include <QScopeGuard>
#include <QUrlQuery>

#include <algorithm>

namespace {

using Json = zelqs::Json;

// The one key under which a peer listener is registered, so adding a listener replaces the
// previous one.
const QString kAllPeersLoader = u"AllPeersLoader"_qs;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// How a fetched item is read and which key makes two listings the same entry.
template <typename Item> struct PageItem;
template <> struct PageItem<DeviceGroupPayload> {
    static DeviceGroupPayload read(const Json& json) { return DeviceGroupPayload::fromJson(json); }
    static QString key(const DeviceGroupPayload& item) { return item.name; }
};
template <> struct PageItem<UserPayload> {
    static UserPayload read(const Json& json) { return UserPayload::fromJson(json); }
    static QString key(const UserPayload& item) { return item.name; }
};
// Peers are matched by id, whereas groups and users are matched by name. They are held by shared
// pointer, so the lists and the peers model work on the same objects.
template <> struct PageItem<std::shared_ptr<Peer>> {
    static std::shared_ptr<Peer> read(const Json& json) {
        return std::make_shared<Peer>(Peer::fromJson(PeerPayload::fromJson(json).toPeerJson()));
    }
    static QString key(const std::shared_ptr<Peer>& item) { return item->id; }
};

} // namespace

GroupModel::GroupModel(WindowContext* context, UserModel* userModel, QObject* parent)
    : ForwardingSubModel(parent), _context(context), _userModel(userModel) {
    // Copies into the existing list object and does not replace it, because the peers model holds
    // a pointer to that object.
    connect(&peers, &ObservableBase::changed, this, [this] { *_peerList = peers.value(); });
}

// Built on first use. The callback captures the shared list and not this model, so the list lives
// as long as the callback does. The event name must match the one pull sends when it ends.
Peers& GroupModel::peersModel() {
    if (!_peersModel) {
        const std::shared_ptr<PeerList> list = _peerList;
        _peersModel = std::make_unique<Peers>(u"load_group_peers"_qs, u"group peer"_qs, _context.data(),
                                              [list] { return list; });
    }
    return *_peersModel;
}

GroupModel::~GroupModel() = default;

// Without a window or its UI the key itself is returned, so error texts can still be built.
QString GroupModel::tr(const QString& text) const {
    return _context && _context->ui() ? _context->ui()->tr(text) : text;
}

void GroupModel::addPeerUpdateListener(std::function<void()> callback) {
    removePeerUpdateListener();
    _peerUpdateListeners.emplace_back(kAllPeersLoader, std::move(callback));
}

void GroupModel::removePeerUpdateListener() {
    std::erase_if(_peerUpdateListeners, [](const auto& entry) { return entry.first == kAllPeersLoader; });
}

// A peer must pass both the search text and the selected entry; an empty one lets everything
// through. Searching for "ann" finds a peer whose login is "bob" if the user bob is listed with
// the display name "Joanna". A login or group name that is not in the fetched lists does not match
// the search, even if it contains the text.
bool GroupModel::passesFilter(const Peer& peer) const {
    const QString query = searchAccessibleItemNameText.value().toLower();
    if (!query.isEmpty()) {
        const bool byUser =
            std::any_of(users.value().begin(), users.value().end(), [&](const UserPayload& user) {
                return user.name == peer.loginName() && (user.name.toLower().contains(query) ||
                                                         user.displayNameOrName().toLower().contains(query));
            });
        const bool byGroup = peer.deviceGroupName().toLower().contains(query) &&
                             std::any_of(deviceGroups.value().begin(), deviceGroups.value().end(),
                                         [&](const DeviceGroupPayload& group) {
                                             return group.name == peer.deviceGroupName();
                                         });
        if (!byUser && !byGroup) return false;
    }
    const QString selected = selectedAccessibleItemName.value();
    if (selected.isEmpty()) return true;
    // Users and groups share one selected name, so the flag decides which of the peer's fields it
    // is compared with.
    return isSelectedDeviceGroup.value() ? selected == peer.deviceGroupName() : selected == peer.loginName();
}

void GroupModel::notifyPeerListeners() {
    // Iterates over a copy because a callback may add or remove a listener, which would invalidate
    // iterators into the member.
    const auto listeners = _peerUpdateListeners;
    for (const auto& [name, callback] : listeners)
        if (callback) callback();
}

// Force bypasses only the check for an earlier pull; login, a running pull and a network error
// still stop it. The loading flag is set before the first co_await, so a second call made
// meanwhile returns at once.
QCoro::Task<> GroupModel::pull(bool force) {
    QPointer<GroupModel> self = this;
    if (!_context || !_userModel) co_return;
    if (_context->core().isDisableGroupPanel()) co_return;
    if (!_userModel->isLogin() || groupLoading.value() || !_userModel->networkError.value().isEmpty())
        co_return;
    if (!force && _initialized) co_return;
    groupLoading.set(true);
    // Cleared however this pull ends, a failure that escapes included.
    const auto loadingEnds = qScopeGuard([self] {
        if (self) self->groupLoading.set(false);
    });
    groupLoadError.set(QString());
    try {
        co_await _pull();
        if (self) _tryHandlePullError();
    } catch (...) {
        qvLog(u"pull accessibles error: "_qs + currentExceptionLogText());
    }
    if (!self) co_return;
    // Cleared here as well as by the guard, so that handlers of the event below already see
    // loading as finished. _initialized is set after a failed pull too: from then on a pull needs
    // force until reset is called.
    groupLoading.set(false);
    _initialized = true;
    if (_context) {
        const QPointer<WindowContext> context = _context;
        GlobalEvent event = GlobalEvent::object();
        event["name"] = std::string("load_group_peers");
        co_await context->platformFFI().tryHandle(std::move(event));
        if (!self || !context) co_return;
    }
    // The status is that of the last response received. On 401 the cache is left as it was;
    // otherwise the lists are saved as they now stand, which after a failed fetch may be the older
    // ones.
    if (_lastStatusCode == 401) {
        if (_userModel) co_await _userModel->loginExpired();
    } else {
        _saveCache();
    }
}

// Returns the complete list or nothing: a failure on page 3 discards pages 1 and 2. An empty
// optional also means that the model or window went away, so callers check self first. With
// setsLoadError the failure text is shown to the user, otherwise it is just logged.
template <typename Item>
QCoro::Task<std::optional<QList<Item>>> GroupModel::fetchPages(QString path, bool withStatus, QString logPrefix,
                                                               bool setsLoadError) {
    QPointer<GroupModel> self = this;
    QPointer<WindowContext> context = _context;
    QList<Item> result;
    try {
        const QString api = co_await context->core().mainGetApiServer();
        if (!self || !context) co_return std::nullopt;
        QHash<QString, qsizetype> positions; // merging stays linear however long the list
        // Declared outside the loop because readPage works with it across pages; readPage also
        // decides when the loop ends.
        qint64 total = 0;
        for (int page = 1;; ++page) {
            QUrl url(api + path);
            QUrlQuery query;
            query.addQueryItem(u"current"_qs, QString::number(page));
            query.addQueryItem(u"pageSize"_qs, QString::number(kPageSize));
            if (withStatus) {
                query.addQueryItem(u"accessible"_qs, QString());
                query.addQueryItem(u"status"_qs, u"1"_qs);
            }
            url.setQuery(query);
            // The token is read again for every page, so a change during a long listing takes
            // effect with the next request.
            const HttpHeaders headers{
                {u"Authorization"_qs, u"Bearer "_qs + context->core().mainGetLocalOption(u"access_token"_qs)}};
            const HttpResponse response = co_await http::get(context, url, headers);
            if (!self || !context) co_return std::nullopt;
            // Stored before the body is examined, so pull learns of a 401 even if the decoding
            // below throws.
            _lastStatusCode = response.statusCode;
            account_pages::checkPageBytes(response.body.size());
            const Json data = jsonDecodeResp(response.text(), response.statusCode);
            // Looked at before the status code, so the server's own text is preferred to a bare
            // "HTTP 500". For the user listing, two known texts are replaced by a translated tip
            // about the server.
            if (const auto error = data.find("error"); error != data.end()) {
                QString text = zelqs::textForm(*error);
                if (withStatus && path == u"/api/users"_qs &&
                    (text == u"Admin required!"_qs || text.contains(u"ambiguous column name: status"_qs)))
                    text = tr(u"upgrade_quorvane_server_pro_to_{1.1.10}_tip"_qs);
                throw std::runtime_error(text.toStdString());
            }
            if (response.statusCode != 200)
                throw std::runtime_error(u"HTTP %1"_qs.arg(response.statusCode).toStdString());
            // A repeated key overwrites the earlier item in its place: keys a, b, a give two
            // entries, the second a followed by b. This covers entries that shift to a later page
            // while the listing is being read.
            const auto take = [&result, &positions](const Json& json) {
                Item item = PageItem<Item>::read(json);
                const QString key = PageItem<Item>::key(item);
                if (const auto at = positions.constFind(key); at != positions.constEnd()) {
                    result[*at] = std::move(item);
                } else {
                    positions.insert(key, result.size());
                    result.append(std::move(item));
                }
            };
            // The log prefixes end in a colon and a space; dropping two characters turns "get
            // accessible users: " into a plain name for readPage.
            if (!account_pages::readPage(data, page, total, take, logPrefix.chopped(2))) break;
        }
    } catch (const std::exception& error) {
        qvLog(logPrefix + logText(errorText(error)));
        // The exception may arrive after the model was destroyed, so self is tested before the
        // error is published.
        if (self && setsLoadError)
            groupLoadError.set(tr(u"pull_group_failed_tip"_qs) + u": "_qs + tr(errorText(error)));
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<> GroupModel::_pull() {
    QPointer<GroupModel> self = this;
    // A failed device-group fetch keeps the groups shown and says so; the users and devices still come.
    auto groups = co_await fetchPages<DeviceGroupPayload>(u"/api/device-group/accessible"_qs, false,
                                                          u"get accessible device groups: "_qs, true);
    if (!self) co_return;
    // An empty optional means the fetch failed, and the groups on show stand in for it. A
    // successful but empty listing does replace them.
    QList<DeviceGroupPayload> groupList = groups.value_or(deviceGroups.value());
    std::stable_sort(groupList.begin(), groupList.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    auto userList = co_await fetchPages<UserPayload>(u"/api/users"_qs, true, u"get accessible users: "_qs, true);
    // Nothing has been published yet, so a failed user or peer fetch leaves the three shown lists
    // as they were.
    if (!self || !userList) co_return;
    auto peerList = co_await fetchPages<std::shared_ptr<Peer>>(u"/api/peers"_qs, true,
                                                               u"get accessible peers: "_qs, true);
    if (!self || !peerList || !_userModel) co_return;

    deviceGroups.set(groupList);
    const QString me = _userModel->userName.value();
    const auto mine = std::find_if(userList->begin(), userList->end(),
                                   [&me](const UserPayload& user) { return user.name == me; });
    // Moves the user's own entry to the front and keeps the order of the rest: a, b, me, c becomes
    // me, a, b, c.
    if (mine != userList->end()) std::rotate(userList->begin(), mine, mine + 1);
    users.set(*userList);
    const QString selected = selectedAccessibleItemName.value();
    // The selection is kept if its name is still a user or a group; otherwise it is cleared, since
    // it would filter out peers by an entry no longer on show.
    const bool known =
        std::any_of(users.value().begin(), users.value().end(), [&](const auto& u) { return u.name == selected; }) ||
        std::any_of(groupList.begin(), groupList.end(), [&](const auto& g) { return g.name == selected; });
    if (!known) selectedAccessibleItemName.set(QString());
    // The fetched peers are new objects, so those known to be online are marked again by id before
    // publishing. Otherwise they would appear offline until their status was next updated.
    QSet<QString> online;
    for (const auto& peer : peers.value())
        if (peer->online) online.insert(peer->id);
    for (const auto& peer : *peerList)
        if (online.contains(peer->id)) peer->online = true;
    peers.set(*peerList);
    // A failed group fetch keeps its message even though users and peers were updated. The
    // listeners run last, when the lists and the selection agree.
    if (groups) groupLoadError.set(QString());
    notifyPeerListeners();
}

// An error text containing "disabled" empties the lists, because access was withdrawn; after other
// errors the old entries stay visible.
void GroupModel::_tryHandlePullError() {
    if (!groupLoadError.value().toLower().contains(u"disabled"_qs)) return;
    users.clear();
    peers.clear();
    deviceGroups.clear();
}

void GroupModel::_saveCache() {
    if (!_context) return;
    try {
        Json cache = Json::object();
        // Saved with the lists so that loadCache can tell whether they belong to the current
        // login.
        cache["access_token"] = zelqs::toStd(_context->core().mainGetLocalOption(u"access_token"_qs));
        Json groups = Json::array(), userList = Json::array(), peerList = Json::array();
        for (const auto& group : deviceGroups.value()) groups.push_back(group.toGroupCacheJson());
        for (const auto& user : users.value()) userList.push_back(user.toGroupCacheJson());
        for (const auto& peer : peers.value()) peerList.push_back(peer->toGroupCacheJson());
        cache["device_groups"] = std::move(groups);
        cache["users"] = std::move(userList);
        cache["peers"] = std::move(peerList);
        // The save is not awaited, so pull does not wait for it. The try block covers building the
        // JSON and starting the save.
        detach(_context->core().mainSaveGroup(QString::fromStdString(cache.dump())), u"group save:"_qs);
    } catch (const std::exception& error) {
        qvLog(u"group save:"_qs + logText(errorText(error)));
    }
}

// Makes one attempt in the model's lifetime: _cacheLoadTried is set before the first co_await, and
// reset does not clear it. Calls made before the core is bound, during a pull or after one do not
// use up the attempt.
QCoro::Task<> GroupModel::loadCache() {
    QPointer<GroupModel> self = this;
    QPointer<WindowContext> context = _context;
    if (_cacheLoadTried || !context || !context->platformFFI().hasBind()) co_return;
    if (groupLoading.value() || _initialized) co_return;
    _cacheLoadTried = true;
    try {
        const QString token = context->core().mainGetLocalOption(u"access_token"_qs);
        if (token.isEmpty()) co_return;
        const QString text = co_await context->core().mainLoadGroup();
        // A pull may have begun while the cache was loading; its fresher result takes precedence
        // and the cached text is dropped.
        if (!self || !context || groupLoading.value()) co_return;
        // With exceptions turned off, malformed text, an empty one included, yields a discarded
        // value and the lists stay untouched.
        const Json cache = Json::parse(text.toStdString(), nullptr, false);
        if (cache.is_discarded() || !cache.is_object()) co_return;
        const auto cachedToken = cache.find("access_token");
        // A cache saved under another token is ignored, so one account's entries are not shown to
        // the next.
        if (cachedToken == cache.end() || !cachedToken->is_string() || cachedToken->get<std::string>() != zelqs::toStd(token))
            co_return;
        deviceGroups.clear();
        users.clear();
        peers.clear();
        // Each section is optional: the lists were cleared above, so a missing or wrongly typed
        // one simply stays empty. Listeners are called only when there is a peers section.
        if (const auto list = cache.find("device_groups"); list != cache.end() && list->is_array())
            for (const auto& item : *list) deviceGroups.append(DeviceGroupPayload::fromJson(item));
        if (const auto list = cache.find("users"); list != cache.end() && list->is_array())
            for (const auto& item : *list) users.append(UserPayload::fromJson(item));
        if (const auto list = cache.find("peers"); list != cache.end() && list->is_array()) {
            for (const auto& item : *list) peers.append(std::make_shared<Peer>(Peer::fromJson(item)));
            notifyPeerListeners();
        }
    } catch (const std::exception& error) {
        qvLog(u"load group cache: "_qs + logText(errorText(error)));
    }
}

// Empties the lists and the selection before waiting for the core to drop its stored copy, so
// views are cleared at once. Clearing _initialized lets the next pull run without force.
QCoro::Task<> GroupModel::reset() {
    QPointer<GroupModel> self = this;
    _initialized = false;
    groupLoadError.set(QString());
    deviceGroups.clear();
    users.clear();
    peers.clear();
    selectedAccessibleItemName.set(QString());
    if (_context) co_await _context->core().mainClearGroup();
}
