// The edit front-ends of the address-book model and the sync from recent sessions: each hands the
// change to its book, then re-pulls, refreshes and caches.
#include "models/ab_model.h"

#include "common/option_wrappers.h"
#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"
#include "window_context.h"

#include <QTimer>

using zelqs::Json;
using zelqs::toStd;

namespace {

// A read-only book takes no edit: the model refuses before the server would.
bool refusedAsReadOnly(const AbModel& model, const BaseAb* book, const QString& operation) {
    // A null book is refused like a read-only one, so callers may dereference the book once this
    // returns false.
    if (book && book->canWrite()) return false;
    const QString name = book ? book->name() : QString();
    qvLog(operation + u": address book \""_qs + logText(name) + u"\" is not writable"_qs);
    // A toast appears only for a real book; with no book or just the placeholder there is nothing
    // to name to the user, and the log line is all that remains.
    if (book && !book->isPlaceholder()) model.showErrorToast(model.translatedName(name) + u": "_qs + model.tr(u"Read-only"_qs));
    return true;
}

} // namespace

QCoro::Task<> AbModel::pullNonLegacyAfterChange(std::optional<QString> name) {
    // Without a name the current book is meant; an unknown name gives null and ends the call
    // below.
    QPointer<BaseAb> target = name ? book(*name) : &current();
    // The legacy book holds what it pushed; only books kept peer by peer are read back.
    if (!target || target->isLegacy() || target->isPlaceholder()) co_return;
    co_await target->pullAb(true);
}

// Common path of the edits to the current book: refuse, edit, re-pull, report. Callers touch the
// model afterwards only when `live` is set, because the model may have been destroyed during
// either wait.
QCoro::Task<AbModel::EditOutcome> AbModel::editCurrent(QString operation, const BookEdit& edit) {
    QPointer<AbModel> self = this;
    QPointer<BaseAb> target = &current();
    // The empty outcome has both flags false, so a refused edit returns false from the caller
    // without refreshing or saving anything.
    if (refusedAsReadOnly(*this, target, operation)) co_return {};
    const bool ok = co_await edit(*target);
    // The edit's own result is still passed on, but with `live` false, as no member may be used
    // any more.
    if (!self) co_return {ok, false};
    // Runs whether or not the edit succeeded, so the callers that refresh and save do so after the
    // book has been read again.
    co_await pullNonLegacyAfterChange();
    // `self` is tested again here because the re-pull is a second wait in which the model can go
    // away.
    co_return {ok, bool(self)};
}

// Returns an error text, or no value when there is none to report. The single peer is packed as a
// one-element list so that it takes the same path as addPeersTo.
QCoro::Task<std::optional<QString>> AbModel::addIdToCurrent(QString id, QString alias, QString password,
                                                            QStringList tags, QString note) {
    QPointer<AbModel> self = this;
    // A duplicate ends here, before anything is sent: adding "123" twice to book "Work" gives "123
    // already exists in address book Work".
    if (idContainByCurrent(id)) co_return id + u" already exists in address book "_qs + currentName.value();
    Json map = Json::object();
    map["id"] = toStd(id);
    map["alias"] = toStd(alias);
    Json tagList = Json::array();
    for (const auto& tag : tags)
        tagList.push_back(toStd(tag));
    map["tags"] = tagList;
    // Password and note are left out when empty, while alias and tags are sent even if empty.
    if (!password.isEmpty()) map["password"] = toStd(password);
    if (!note.isEmpty()) map["note"] = toStd(note);
    QList<Json> maps;
    maps << map;
    auto result = co_await addPeersTo(std::move(maps), currentName.value());
    // Makes the next sync consider the whole list of recent peers instead of just the newly stored
    // ones.
    if (self) _syncAllFromRecent = true;
    co_return result;
}

QCoro::Task<std::optional<QString>> AbModel::addPeersTo(QList<Json> peers, QString name) {
    QPointer<AbModel> self = this;
    // The target is looked up by name and need not be the current book, which is why the re-pull
    // below is given the name as well.
    QPointer<BaseAb> target = book(name);
    if (!target) co_return u"no such addressbook: "_qs + name;
    // Unlike the edits through editCurrent, this refusal shows no toast; the text goes back to the
    // caller to display.
    if (!target->canWrite()) {
        qvLog(u"addPeersTo: address book \""_qs + logText(name) + u"\" is not writable"_qs);
        co_return translatedName(name) + u": "_qs + tr(u"Read-only"_qs);
    }
    // Iterates by reference so that changes to the tags land in the maps that are moved to the
    // book next.
    for (auto& map : peers)
        target->removeNonExistentTags(map);
    const auto result = co_await target->addPeers(std::move(peers));
    if (!self) co_return result;
    co_await pullNonLegacyAfterChange(name);
    if (!self) co_return result;
    // The tab shows the current book, so a change to another one needs no reload there.
    if (name == currentName.value()) refreshTab();
    _syncAllFromRecent = true;
    saveCache();
    co_return result;
}

// The lambda copies `ids` because the list is needed again after the edit, for the delayed check
// in legacy mode.
QCoro::Task<bool> AbModel::deletePeers(QStringList ids) {
    const BookEdit edit = [ids](BaseAb& target) { return target.deletePeers(ids); };
    const EditOutcome done = co_await editCurrent(u"deletePeers"_qs, edit);
    if (!done.live) co_return done.ok;
    // Comes after editCurrent has re-pulled, so listeners and the cache see the book as it stands
    // after that read.
    current().notifyPeers();
    refreshTab();
    saveCache();
    if (legacyMode.value() && current().isLegacy()) {
        // Passing `this` as the context object drops the timer if the model is destroyed first, so
        // the lambda does not run on a dead model.
        QTimer::singleShot(_timings.readdCheckDelay, this,
                           [this, ids] { detach(checkReadded(ids), u"synced_peer_readded: "_qs); });
    }
    callbackPeerUpdate();
    co_return done.ok;
}

// Looks for a deleted peer that the core still knows while syncing is on, since the sync could
// bring it back into the book.
QCoro::Task<> AbModel::checkReadded(QStringList ids) {
    QPointer<AbModel> self = this;
    if (!shouldSyncAb() || !_context) co_return;
    for (const auto& id : ids) {
        const bool exists = co_await _context->core().mainPeerExists(id);
        if (!self || !_context) co_return;
        if (!exists) continue;
        // One hit is enough: for ids a, b, c with only b present, a is skipped, b raises the toast
        // and c is not asked about, so the user sees a single message.
        showToast(tr(u"synced_peer_readded_tip"_qs));
        _syncAllFromRecent = true;
        co_return;
    }
}

QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags) {
    const BookEdit edit = [ids, tags](BaseAb& target) { return target.changeTagForPeers(ids, tags); };
    const EditOutcome done = co_await editCurrent(u"changeTagForPeers"_qs, edit);
    if (!done.live) co_return done.ok;
    current().notifyPeers();
    saveCache();
    co_return done.ok;
}

QCoro::Task<bool> AbModel::changeAlias(QString id, QString alias) {
    // The book takes the alias first and the id second, the reverse of this method. Both are
    // QString, so a swapped call would compile unnoticed.
    const BookEdit edit = [id, alias](BaseAb& target) { return target.changeAlias(alias, id); };
    const EditOutcome done = co_await editCurrent(u"changeAlias"_qs, edit);
    if (!done.live) co_return done.ok;
    current().notifyPeers();
    saveCache();
    co_return done.ok;
}

QCoro::Task<bool> AbModel::changeNote(QString id, QString note) {
    const BookEdit edit = [id, note](BaseAb& target) { return target.changeNote(id, note); };
    const EditOutcome done = co_await editCurrent(u"changeNote"_qs, edit);
    if (done.live) current().notifyPeers(); // the cache holds no notes
    co_return done.ok;
}

// Works on the named book, whichever is current, so it does its own refusal and re-pull instead of
// using editCurrent.
QCoro::Task<bool> AbModel::changeSharedPassword(QString abName, QString id, QString password) {
    QPointer<BaseAb> target = book(abName);
    if (!target) co_return false;
    if (refusedAsReadOnly(*this, target, u"changeSharedPassword"_qs)) co_return false;
    const bool ok = co_await target->changeSharedPassword(id, password);
    // The book can be removed while the server call runs; the QPointer is then null and the
    // re-pull is skipped.
    if (target) co_await target->pullAb(true);
    co_return ok;
}

// Targets the personal book even when a shared one is on show. With no such book the result is
// false.
QCoro::Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash) {
    QPointer<AbModel> self = this;
    QPointer<BaseAb> target = personalBook();
    bool ok = false;
    if (target) {
        ok = co_await target->changePersonalHashPassword(id, hash);
        // A legacy book is not read back, the same rule as in pullNonLegacyAfterChange.
        if (target && !target->isLegacy()) co_await target->pullAb(true);
    }
    if (self) saveCache();
    co_return ok;
}

void AbModel::syncPeerHashPassword(const QString& id, const QString& hash) {
    // The forwarded event carries the peer's id but not the hash.
    forward(u"changePersonalHashPassword"_qs, GlobalEvent{{"id", toStd(id)}});
    // The lambda captures nothing and takes its values as parameters, which the coroutine frame
    // copies. Captures would live in the temporary lambda object and dangle once that is gone
    // after the first suspension.
    detach([](QPointer<AbModel> model, QString peer, QString value) -> QCoro::Task<> {
        if (model) co_await model->changePersonalHashPassword(peer, value);
    }(this, id, hash),
           u"changePersonalHashPassword: "_qs);
}

QCoro::Task<bool> AbModel::addTags(QStringList tags) {
    // The untagged entry is a reserved name and must not become a real tag of the book.
    tags.removeAll(ab::kUntagged);
    const BookEdit edit = [tags](BaseAb& target) { return target.addTags(tags, {}); };
    const EditOutcome done = co_await editCurrent(u"addTags"_qs, edit);
    if (done.live) saveCache();
    co_return done.ok;
}

QCoro::Task<bool> AbModel::renameTag(QString oldName, QString newName) {
    const BookEdit edit = [oldName, newName](BaseAb& target) { return target.renameTag(oldName, newName); };
    const EditOutcome done = co_await editCurrent(u"renameTag"_qs, edit);
    if (!done.live) co_return done.ok;
    // The selection holds tag names, so it has to follow the rename or it would go on filtering by
    // a name that is gone: selected [a, b] with a renamed to c becomes [c, b].
    QStringList selected = current().selectedTags.value();
    for (auto& tag : selected)
        if (tag == oldName) tag = newName;
    current().selectedTags.set(selected);
    saveCache();
    co_return done.ok;
}

QCoro::Task<bool> AbModel::setTagColor(QString tag, quint32 color) {
    const BookEdit edit = [tag, color](BaseAb& target) { return target.setTagColor(tag, color); };
    const EditOutcome done = co_await editCurrent(u"setTagColor"_qs, edit);
    if (done.live) saveCache();
    co_return done.ok;
}

QCoro::Task<bool> AbModel::deleteTag(QString tag) {
    const BookEdit edit = [tag](BaseAb& target) { return target.deleteTag(tag); };
    // No read-only test is needed here, since editCurrent refuses before it calls the lambda.
    const EditOutcome done = co_await editCurrent(u"deleteTag"_qs, edit);
    if (done.live) saveCache();
    co_return done.ok;
}

// --- Options of the tab

QCoro::Task<> AbModel::setShouldAsync(bool on) {
    QPointer<AbModel> self = this;
    if (!_context) co_return;
    // Switching off stores "N" in a custom client and an empty text elsewhere. Both read as off,
    // because only an exact "Y" counts as on.
    const QString value = on ? u"Y"_qs : (isCustomClient(_context) ? u"N"_qs : QString());
    // Awaited, so that the new value is stored before the sync state below is reset.
    co_await _context->core().mainSetLocalOption(ab::kOptionSyncWithRecent, value);
    if (!self) co_return;
    _syncAllFromRecent = true;
    // Zero passes the divisibility test in onSyncTick, so the next tick checks at once rather than
    // after a full interval.
    _timerCounter = 0;
}

void AbModel::setSortTags(bool on) {
    if (_context)
        detach(_context->core().mainSetLocalOption(ab::kOptionSortTags,
                                                   on ? u"Y"_qs : (isCustomClient(_context) ? u"N"_qs : QString())),
               u"sync-ab-tags: "_qs);
    // Set without waiting for the option to be stored, so the view reacts immediately; this also
    // happens when there is no window.
    sortTags.set(on);
}

// Follows the same pattern as setSortTags: the write is detached and the observable changes at
// once.
void AbModel::setFilterByIntersection(bool on) {
    if (_context)
        detach(_context->core().mainSetLocalOption(ab::kOptionFilterByIntersection,
                                                   on ? u"Y"_qs : (isCustomClient(_context) ? u"N"_qs : QString())),
               u"filter-ab-by-intersection: "_qs);
    filterByIntersection.set(on);
}

// --- Sync from recent sessions

void AbModel::onSyncTick() {
    const int tick = _timerCounter++;
    // With syncCheckEvery at 5, ticks 0, 5 and 10 go on and the others return. The lower bound of
    // 1 prevents a division by zero.
    if (tick % std::max(1, _timings.syncCheckEvery) != 0) return;
    const BaseAb& book = current();
    // A sync needs a login, a list that has been pulled, and a loaded, writable, real book. The
    // tick is already counted, so a failed condition waits for the next interval.
    if (!isLoggedIn() || !_listInitialized || !book.initialized || book.isPlaceholder() || !book.canWrite()) return;
    detach(syncFromRecentLocked(), u"syncFromRecent: "_qs);
}

QCoro::Task<> AbModel::syncFromRecentLocked() {
    // A slow sync may still be running when a later tick arrives; that tick is dropped, not
    // queued. No suspension lies between this test and setting the flag, so two calls cannot both
    // pass.
    if (_syncFromRecentLock) co_return;
    QPointer<AbModel> self = this;
    _syncFromRecentLock = true;
    co_await syncFromRecentWithoutLock();
    // Reached after failures too, because the inner coroutine catches its exceptions; otherwise
    // the flag would stay set and block later syncs.
    if (self) _syncFromRecentLock = false;
}

QCoro::Task<> AbModel::syncFromRecentWithoutLock() {
    QPointer<AbModel> self = this;
    try {
        if (!shouldSyncAb()) co_return;
        const PeerList recent = co_await getRecentPeers();
        if (!self || recent.isEmpty()) co_return;
        qvLog(u"sync from recent, len: %1"_qs.arg(recent.size()));
        // The current book is fetched after the wait and tested again, as the user may have
        // switched books since onSyncTick made its checks.
        QPointer<BaseAb> book = &current();
        if (book->isPlaceholder() || !book->canWrite()) co_return;
        if (book->initialized) co_await book->syncFromRecent(recent);
    } catch (...) {
        qvLog(u"_syncFromRecentWithoutLock: "_qs + currentExceptionLogText());
    }
}

QCoro::Task<PeerList> AbModel::getRecentPeers() {
    QPointer<AbModel> self = this;
    QPointer<WindowContext> context = _context;
    PeerList peers;
    try {
        // An empty filter is what the core receives when the whole list is wanted; otherwise it
        // holds the ids to load.
        Json filter = Json::array();
        if (_syncAllFromRecent) {
            // The request for the full list is used up here, so later rounds ask for new peers
            // until an edit or option change sets it again.
            _syncAllFromRecent = false;
        } else {
            const QString stored = co_await context->core().mainGetNewStoredPeers();
            if (!self || !context || stored.isEmpty()) co_return {};
            const Json ids = Json::parse(stored.toStdString());
            if (!ids.is_array()) throw zelqs::RecordTypeError("the new stored peers are not a list");
            for (const auto& id : ids)
                filter.push_back(toStd(zelqs::textForm(id)));
            // Nothing new was stored. Going on would send the empty filter, which stands for a
            // full load.
            if (filter.empty()) co_return {};
        }
        const QString answer = co_await context->core().mainLoadRecentPeersForAb(QString::fromStdString(filter.dump()));
        if (!self || !context || answer.isEmpty()) co_return {};
        const Json list = Json::parse(answer.toStdString());
        if (!list.is_array()) throw zelqs::RecordTypeError("the recent peers are not a list");
        // Stops adding at kMaxItems; further items in the answer are ignored, as are those that
        // are not objects.
        for (const auto& item : list)
            if (item.is_object() && peers.size() < ab::kMaxItems) peers << std::make_shared<Peer>(Peer::fromJson(item));
    } catch (...) {
        qvLog(u"getRecentPeers: "_qs + currentExceptionLogText());
        // Peers collected before the error are discarded, and the caller treats the empty list as
        // nothing to sync.
        co_return {};
    }
    co_return peers;
}
