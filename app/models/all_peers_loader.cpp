/*
 * Merges the peers of several lists into one, filters it for the typed text and keeps the online
 * flags of the result current. After init has attached the listeners, a change in a source list
 * leads to mergeAllPeers, while a change of online flags alone updates the merged copies in place.
 * options filters the merged list and queues a debounced query; the reply comes back through
 * updateOnlineState and is kept, so that later merges apply it again. clear detaches and silences
 * the object until init is called again.
 */
#include "models/all_peers_loader.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kLoaderName = u"AllPeersLoader"_qs;

// A reply's IDs of one side; anything but text counts as none.
QString eventText(const GlobalEvent& event, const char* key) {
    // A missing key gives an empty text as well, which updateOnlineState turns into an empty set,
    // so an incomplete reply changes no flag for that side.
    const auto found = event.find(key);
    return found != event.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

AllPeersLoader::AllPeersLoader(WindowContext* context, QObject* parent) : QObject(parent), _context(context) {
    _queryTimer.setSingleShot(true);
    _queryTimer.setInterval(kQueryDebounceMs);
    connect(&_queryTimer, &QTimer::timeout, this, &AllPeersLoader::sendQuery);
    // Captures a copy of the guarded window pointer and not the loader, so a query under way does
    // not depend on the loader's lifetime.
    queryOnlinesFunction = [context = _context](const QStringList& ids) {
        if (!context) return;
        // Window and IDs are passed as arguments and not captured: a coroutine keeps its
        // parameters in its frame, while the closure's captures would be gone at the first
        // suspension.
        detach(
            [](QPointer<WindowContext> window, QStringList asked) -> QCoro::Task<> {
                try {
                    co_await window->core().queryOnlines(asked);
                } catch (...) {
                    qvLog(u"query autocomplete online state failed: "_qs + currentExceptionLogText());
                }
            }(context, ids),
            u"query autocomplete online state failed: "_qs);
    };
}

AllPeersLoader::~AllPeersLoader() {
    clear();
}

void AllPeersLoader::init() {
    // Reset ahead of the early returns, so that init revives a cleared loader even when there is
    // nothing to attach to yet.
    _isCleared = false;
    if (_attached || !_context) return;
    auto* ffi = _context->registry().findOrNull<FFI>();
    // `_attached` is still false here, so a later init can try again.
    if (!ffi) return;
    _attached = true;
    for (const Peers* list : {&ffi->recentPeersModel(), &ffi->lanPeersModel()})
        connect(list, &Peers::changed, this, [this, list] { onListChanged(*list); });
    // These listeners are plain callbacks that Qt does not drop along with the receiver, hence the
    // guarded pointer they test before each use.
    QPointer<AllPeersLoader> self = this;
    const auto merge = [self] {
        if (self) self->mergeAllPeers();
    };
    ffi->abModel().addPeerUpdateListener(merge);
    ffi->groupModel().addPeerUpdateListener(merge);
    _context->platformFFI().registerEventHandler(u"callback_query_onlines"_qs, kLoaderName,
                                                 [self](const GlobalEvent& event) {
                                                     if (self)
                                                         self->updateOnlineState(eventText(event, "onlines"),
                                                                                 eventText(event, "offlines"));
                                                 });
}

void AllPeersLoader::getAllPeers() {
    // clear leaves `_isPeersLoaded` set, so after the first merge this stays a no-op and further
    // merges come from the listeners alone.
    if (_isPeersLoaded || _isPeersLoading || !_context) return;
    auto* ffi = _context->registry().findOrNull<FFI>();
    if (!ffi) return;
    _isPeersLoading = true;
    // Only an empty list is asked for. The merge below does not wait for these loads: it marks the
    // list as loaded with what is there now, and later arrivals come in through onListChanged.
    if (ffi->recentPeersModel().peers().isEmpty())
        detach(_context->core().mainLoadRecentPeers(), u"main_load_recent_peers: "_qs);
    if (ffi->lanPeersModel().peers().isEmpty())
        detach(_context->core().mainLoadLanPeers(), u"main_load_lan_peers: "_qs);
    mergeAllPeers();
}

void AllPeersLoader::clear() {
    if (_isCleared) return;
    _isCleared = true;
    // A query still waiting for its debounce would otherwise be sent after the detaching. The
    // merged peers themselves stay readable through peers().
    _queryTimer.stop();
    _latestOptions.clear();
    if (_context && _attached) {
        if (auto* ffi = _context->registry().findOrNull<FFI>()) {
            disconnect(&ffi->recentPeersModel(), nullptr, this, nullptr);
            disconnect(&ffi->lanPeersModel(), nullptr, this, nullptr);
            ffi->abModel().removePeerUpdateListener();
            ffi->groupModel().removePeerUpdateListener();
        }
        _context->platformFFI().unregisterEventHandler(u"callback_query_onlines"_qs, kLoaderName);
    }
    _attached = false;
}

void AllPeersLoader::onListChanged(const Peers& list) {
    if (_isCleared) return;
    // Before the first merge there are no copies whose flags could be updated, so even a change of
    // online flags alone needs the full merge then.
    if (list.event() != UpdateEvent::online || !_isPeersLoaded) {
        mergeAllPeers();
        return;
    }
    // Only online flags changed. A shared record already carries its list's flag; a merged copy
    // takes the flags again as a new merge would give them, without a merge anew.
    for (const auto& [from, own] : _mergedFrom)
        own->online = false;
    // A second pass, because a copy stands here once per source: with sources online and offline,
    // resetting and setting in one loop would let the offline one erase the flag. A source that no
    // longer exists counts as offline.
    for (const auto& [from, own] : _mergedFrom) {
        if (const auto record = from.lock(); record && record->online) own->online = true;
    }
    updateAutocompletePeerOnlineStates(_ownRecords, _onlineIds, _offlineIds);
    emit changed();
}

void AllPeersLoader::mergeAllPeers() {
    if (_isCleared || !_context) return;
    auto* ffi = _context->registry().findOrNull<FFI>();
    if (!ffi) return;
    // The books give copies; the group's records are copied here, so that the replies to the
    // suggestions' queries set flags on the loader's records only.
    PeerList group;
    for (const auto& peer : ffi->groupModel().peers.value())
        if (peer) group.append(Peer::copy(*peer));
    const auto& recent = ffi->recentPeersModel();
    const auto& lan = ffi->lanPeersModel();
    _peers = mergeAutocompletePeers(ffi->abModel().allPeers(), group, lan.peers(), recent.peers(), recent.ids(),
                                    &_mergedFrom);
    // The addresses serve only to tell which merged records belong to the two lists. The rest,
    // namely book and group copies, merged copies and bare IDs, are the loader's to change.
    QSet<const Peer*> shared;
    for (const PeerList* list : {&lan.peers(), &recent.peers()})
        for (const auto& peer : *list)
            shared.insert(peer.get());
    _ownRecords.clear();
    for (const auto& peer : std::as_const(_peers))
        if (!shared.contains(peer.get())) _ownRecords.append(peer);
    // New copies start with their sources' flags, so the last reply has to be applied again or
    // each merge would lose it.
    updateAutocompletePeerOnlineStates(_ownRecords, _onlineIds, _offlineIds);
    _isPeersLoading = false;
    _isPeersLoaded = true;
    emit changed();
}

PeerList AllPeersLoader::mergeAutocompletePeers(const PeerList& ab, const PeerList& group, const PeerList& lan,
                                                const PeerList& recent, const QStringList& recentIds,
                                                MergeSources* sources) {
    // An ID in one list only is its list's own record; an ID in several becomes one copy, online
    // when any of its records is, so that no list's record takes another list's flag.
    struct Seen {
        // `at` is the entry's place in the merged list; `first` is set only while that entry is
        // still the source's own record.
        qsizetype at;
        std::shared_ptr<Peer> first;
    };
    QHash<QString, Seen> byId;
    PeerList merged;
    MergeSources copied;
    for (const PeerList* list : {&ab, &group, &lan, &recent}) {
        for (const auto& peer : *list) {
            if (peer->id.isEmpty()) continue;
            const auto known = byId.find(peer->id);
            if (known == byId.end()) {
                byId.insert(peer->id, {merged.size(), peer});
                merged.append(peer);
                continue;
            }
            // The first hit decides place and details, later ones add only their online flag. An
            // ID offline in `ab` and online in `recent` gives a copy of the `ab` record, at its
            // place, set online, with both records noted as sources. A third hit finds `first`
            // empty and makes no second copy.
            auto& own = merged[known->at];
            if (known->first) {
                own = Peer::copy(*known->first);
                copied.emplace_back(std::exchange(known->first, nullptr), own);
            }
            if (peer->online) own->online = true;
            copied.emplace_back(peer, own);
        }
    }
    for (const auto& id : recentIds) {
        if (id.isEmpty() || byId.contains(id)) continue;
        auto bare = std::make_shared<Peer>(Peer::fromJson(zelqs::Json{{"id", id.toStdString()}}));
        // Entered with no record, so that an ID repeated in `recentIds` is skipped.
        byId.insert(id, {merged.size(), nullptr});
        merged.append(bare);
        copied.emplace_back(std::weak_ptr<Peer>(), bare);
    }
    if (sources) *sources = std::move(copied);
    return merged;
}

QStringList AllPeersLoader::autocompleteOnlineQueryIds(const PeerList& peers) {
    QStringList ids;
    for (const auto& peer : peers) {
        // Counts distinct IDs, so duplicates do not use up the limit; the order of the peers
        // decides who gets in.
        if (ids.size() >= kMaxQueryIds) break;
        if (!peer->id.isEmpty() && !ids.contains(peer->id)) ids.append(peer->id);
    }
    return ids;
}

bool AllPeersLoader::updateAutocompletePeerOnlineStates(const PeerList& peers, const QSet<QString>& onlineIds,
                                                        const QSet<QString>& offlineIds) {
    bool changed = false;
    for (const auto& peer : peers) {
        // An ID named in neither set keeps its flag: a reply speaks only for the peers it lists.
        if (onlineIds.contains(peer->id) && !peer->online) {
            peer->online = true;
            changed = true;
        } else if (offlineIds.contains(peer->id) && peer->online) {
            peer->online = false;
            changed = true;
        }
    }
    return changed;
}

PeerList AllPeersLoader::options(const QString& text) {
    if (text.isEmpty()) return {};
    if (_peers.isEmpty() && !_isPeersLoaded) return {std::make_shared<Peer>()};
    QString query = text;
    // Blanks are dropped only when nothing but digits remains: "123 456 789" searches for
    // "123456789", while "my pc" keeps its blank and can match an alias.
    const QString compact = QString(text).remove(QRegularExpression(u"\\s"_qs));
    static const QRegularExpression digits(u"^\\d+$"_qs);
    if (digits.match(compact).hasMatch()) query = compact;
    query = query.toLower();
    PeerList found;
    for (const auto& peer : std::as_const(_peers)) {
        if (peer->id.toLower().contains(query) || peer->username.toLower().contains(query) ||
            peer->hostname.toLower().contains(query) || peer->alias.toLower().contains(query))
            found.append(peer);
    }
    queryOnlines(found);
    return found;
}

void AllPeersLoader::queryOnlines(const PeerList& options) {
    if (_isCleared) return;
    _latestOptions = options;
    const QStringList ids = autocompleteOnlineQueryIds(_latestOptions);
    // Stopped before the checks below, so that a query waiting for older options is dropped even
    // when the new ones need none.
    _queryTimer.stop();
    if (ids.isEmpty()) return;
    // Compared as sets, so the same peers in another order count as the same query. One sent at
    // 10,000 ms is held back until 15,000 ms.
    const QSet<QString> set(ids.begin(), ids.end());
    if (set == _lastQueriedIds && nowMs() - _lastQueryTime < kSameQueryMs) return;
    _pendingIds = ids;
    _queryTimer.start();
}

void AllPeersLoader::sendQuery() {
    if (_isCleared || !queryOnlinesFunction) return;
    queryOnlinesFunction(_pendingIds);
    // Noted when sent and not when queued: a query replaced during the debounce must not hold back
    // a later one for the same IDs.
    _lastQueriedIds = QSet<QString>(_pendingIds.begin(), _pendingIds.end());
    _lastQueryTime = nowMs();
}

void AllPeersLoader::updateOnlineState(const QString& onlines, const QString& offlines) {
    if (_isCleared) return;
    const auto split = [](const QString& text) {
        QSet<QString> ids;
        for (const auto& id : text.split(u',', Qt::SkipEmptyParts))
            ids.insert(id);
        return ids;
    };
    // Each reply replaces the sets of the one before, so IDs it does not name are no longer
    // reapplied at the next merge.
    _onlineIds = split(onlines);
    _offlineIds = split(offlines);
    // The lists' own records take the reply from their lists, which then tell of the change.
    if (updateAutocompletePeerOnlineStates(_ownRecords, _onlineIds, _offlineIds)) emit changed();
}
