/*
 * Turns a peer list into the capped rows of a view, and decides when to ask for online states. A
 * change of the peers, the search text or the sort reaches rematch(), which runs matchPeers() and
 * then repaints or resets the rows. OnlinePoller stands apart from the model: its owner feeds it
 * visible ids, window events and the time. It reads no clock, so the times passed in must share
 * one base.
 */
#include "models/peers_view_model.h"

#include "generated_bridge.h"
#include "window_context.h"

#include <algorithm>

// The sort is read once, when the settings are first asked for. Without a bound core it is empty,
// which counts as unknown and sorts by Remote ID.
PeerViewSettings& PeerViewSettings::of(WindowContext* context) {
    auto& registry = context->registry();
    if (auto* settings = registry.findOrNull<PeerViewSettings>()) return *settings;
    const QString sort = context->platformFFI().hasBind()
                             ? context->core().getLocalFrontendOption(u"peer-sorting"_qs)
                             : QString();
    return registry.put(std::make_unique<PeerViewSettings>(sort), {}, true);
}

bool isKnownPeerSort(const QString& sort) {
    return peerSortTypes().contains(sort);
}

PeerList matchPeers(PeerList peers, const PeerMatch& match) {
    if (match.filter)
        peers.removeIf([&match](const std::shared_ptr<Peer>& peer) { return !match.filter(*peer); });
    if (!match.keepOrder) {
        const QString sort = isKnownPeerSort(match.sort) ? match.sort : u"Remote ID"_qs;
        // Keys computed once per peer, not once per comparison.
        using Keyed = std::pair<QString, std::shared_ptr<Peer>>;
        if (sort == u"Status"_qs) {
            // Online peers move to the front, and both groups keep their previous order.
            std::stable_partition(peers.begin(), peers.end(),
                                  [](const std::shared_ptr<Peer>& peer) { return peer->online; });
        } else {
            std::vector<Keyed> keyed;
            keyed.reserve(std::size_t(peers.size()));
            for (const auto& peer : std::as_const(peers)) {
                if (sort == u"Remote Host"_qs)
                    keyed.emplace_back(peer->hostname.toLower(), peer);
                else if (sort == u"Username"_qs)
                    keyed.emplace_back(peer->username.toLower(), peer);
                else
                    keyed.emplace_back(peer->getId(), peer);
            }
            // Stable, so peers with equal keys, such as two empty host names, keep their incoming
            // order.
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
            for (qsizetype i = 0; i < peers.size(); ++i)
                peers[i] = std::move(keyed[std::size_t(i)].second);
        }
    }
    const QString text = match.searchText.trimmed().toLower();
    if (text.isEmpty()) return peers;
    PeerList found;
    for (const auto& peer : std::as_const(peers)) {
        if (matchPeer(text, {peer->id, peer->hostname, peer->username, peer->alias, peer->note()},
                      match.searchNote))
            found.append(peer);
    }
    return found;
}

PeersViewModel::PeersViewModel(Peers& peers, PeerTabIndex tab, PeerViewSettings& settings,
                               std::function<bool(const Peer&)> filter, QObject* parent)
    : QAbstractListModel(parent), _peers(&peers), _tab(tab), _settings(&settings), _filter(std::move(filter)) {
    connect(&peers, &Peers::changed, this, &PeersViewModel::rematch);
    connect(&settings.peerSearchText, &ObservableBase::changed, this, &PeersViewModel::rematch);
    connect(&settings.peerSort, &ObservableBase::changed, this, &PeersViewModel::rematch);
    // Fills the rows at once. The caller cannot yet have connected to `reloaded` or set
    // storeFallbackSort, so neither plays a part in this first match.
    rematch();
}

int PeersViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant PeersViewModel::data(const QModelIndex& index, int role) const {
    const auto peer = peerAt(index.row());
    if (!peer) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return peer->alias.isEmpty() ? peer->id : peer->alias;
    case IdRole:
        return peer->id;
    default:
        return {};
    }
}

std::shared_ptr<Peer> PeersViewModel::peerAt(int row) const {
    return row >= 0 && row < _shown.size() ? _shown[row] : nullptr;
}

QStringList PeersViewModel::shownIds() const {
    QStringList ids;
    ids.reserve(_shown.size());
    for (const auto& peer : _shown)
        ids.append(peer->id);
    return ids;
}

bool PeersViewModel::isSourceEmpty() const {
    return !_peers || _peers->peers().isEmpty();
}

QString PeersViewModel::emptyTip() const {
    const QString event = _peers ? _peers->loadEvent() : QString();
    if (event == u"load_recent_peers"_qs) return u"empty_recent_tip"_qs;
    if (event == u"load_fav_peers"_qs) return u"empty_favorite_tip"_qs;
    if (event == u"load_lan_peers"_qs) return u"empty_lan_tip"_qs;
    if (event == u"load_address_book_peers"_qs) return u"empty_address_book_tip"_qs;
    return u"Empty"_qs;
}

void PeersViewModel::rematch() {
    if (!_peers || !_settings) return;
    // The sender is tested too, since event() describes the list's update and says nothing of a
    // search or sort change, which must rebuild the rows.
    const bool onlineOnly = sender() == _peers && _peers->event() == UpdateEvent::online;
    const QString sort = _settings->peerSort.value();
    if (!isKnownPeerSort(sort) && storeFallbackSort) storeFallbackSort(u"Remote ID"_qs);
    PeerMatch match;
    match.searchText = _settings->peerSearchText.value();
    match.sort = sort;
    match.keepOrder = _peers->loadEvent() == u"load_recent_peers"_qs;
    match.searchNote = _tab == PeerTabIndex::ab || _tab == PeerTabIndex::group;
    match.filter = _filter;
    PeerList shown = matchPeers(_peers->peers(), match);
    // Cut after sorting and searching, so 1500 matches show the first 1000 in display order.
    if (shown.size() > kMaxPeerCards) shown.resize(kMaxPeerCards);
    // Compares Peer pointers: the same objects in the same order need just a repaint. Under the
    // Status sort a peer coming online can change the order; the rows are then reset, still
    // without `reloaded`.
    if (onlineOnly && shown == _shown) {
        if (!_shown.isEmpty()) emit dataChanged(index(0), index(int(_shown.size()) - 1));
        return;
    }
    beginResetModel();
    _shown = std::move(shown);
    endResetModel();
    if (!onlineOnly) emit reloaded();
}

OnlinePoller::OnlinePoller(std::function<void(const QStringList&)> query, qint64 now)
    : _query(std::move(query)), _lastChangeTime(now), _lastQueryTime(now), _lastRestoreTime(now) {}

void OnlinePoller::setUsingPublicServer(bool isPublic) {
    _usingPublicServer = isPublic;
    _queryInterval = isPublic ? kPublicIntervalMs : kOwnServerIntervalMs;
}

// Compared as sets, so a new order or repeated ids do not restart the rest period.
void OnlinePoller::setVisibleIds(const QStringList& ids, qint64 now) {
    QSet<QString> set(ids.begin(), ids.end());
    if (set == _visibleSet) return;
    _visible = ids;
    _visible.removeDuplicates();
    _visibleSet = std::move(set);
    _lastChangeTime = now;
}

// Marks the visible set as queried even when it is empty, so tick() stops treating it as new.
// Without `isLoad` the last query time is set one interval back, which makes a periodic query due
// at the next tick: at 50000 with an interval of 20000 it becomes 30000.
void OnlinePoller::queryNow(bool isLoad, qint64 now) {
    if (!_visible.isEmpty()) {
        _query(_visible);
        _periodicQueryCount = 0;
    }
    _lastQueried = _visibleSet;
    if (isLoad)
        _lastChangeTime = now;
    else
        _lastQueryTime = now - _queryInterval;
}

void OnlinePoller::tick(qint64 now) {
    // A set already queried is asked again periodically; a changed one waits for its rest,
    // whatever the window focus or the count. Changed at 5000, it is queried by a tick at 6300 but
    // not by one at 6000.
    if (_visibleSet == _lastQueried) {
        const bool mayAsk = _periodicQueryCount < kPublicPeriodicQueries || !_usingPublicServer;
        if (_isWindowActive && mayAsk && now - _lastQueryTime >= _queryInterval) {
            if (!_visible.isEmpty()) {
                _query(_visible);
                _lastQueryTime = now;
                ++_periodicQueryCount;
            }
        }
    } else if (now - _lastChangeTime > kRestMs) {
        queryNow(false, now);
    }
}

void OnlinePoller::onWindowFocus() {
    _periodicQueryCount = 0;
    _isWindowActive = true;
}

void OnlinePoller::onWindowRestore(qint64 now) {
    onWindowFocus();
    _lastRestoreTime = now;
}

void OnlinePoller::onWindowBlur(qint64 now) {
    // Ignores a blur that comes right after a restore: restored at 10000, a blur at 10200 has no
    // effect, one at 10300 counts.
    if (now - _lastRestoreTime < kTickMs) return;
    // Uses up the public server's allowance; onWindowFocus() resets it together with the active
    // flag.
    _periodicQueryCount = kPublicPeriodicQueries;
    _isWindowActive = false;
}
