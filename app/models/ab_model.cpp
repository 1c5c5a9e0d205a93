/*
 * Holds the account's address books as an ordered list of name and book, and decides which exist,
 * which is current and when they are read. A pull first asks for the personal book's guid: without
 * one the model keeps a single legacy book, otherwise it gathers the shared profiles and matches
 * the books to them. The current book is then read, listeners are told and the result is cached.
 * The current book is looked up by currentName on demand, with a placeholder standing in when no
 * book has that name. Methods that await hold the model through a QPointer, since it may be
 * destroyed before the reply comes.
 */
#include "models/ab_model.h"

#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "consts.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_legacy_book.h"
#include "models/ab_requests.h"
#include "models/ab_shared_book.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

using zelqs::Json;

namespace {

QString forceText(std::optional<ForcePullAb> force) {
    if (!force) return u"null"_qs;
    return *force == ForcePullAb::listAndCurrent ? u"ForcePullAb.listAndCurrent"_qs : u"ForcePullAb.current"_qs;
}

// A key for a shared profile that no other book holds: a shared book never takes the place of the
// personal or the legacy book, or of another shared book of the same name.
QString uniqueKey(const AbProfile& profile, const std::vector<AbProfile>& profiles) {
    // An entry with the same guid does not count as a clash, so a profile listed twice keeps its
    // key.
    const auto taken = [&profiles, &profile](const QString& key) {
        if (key == ab::kPersonalName || key == ab::kLegacyName) return true;
        return std::any_of(profiles.begin(), profiles.end(),
                           [&key, &profile](const AbProfile& p) { return p.name == key && p.guid != profile.guid; });
    };
    if (!taken(profile.name)) return profile.name;
    // If another shared book already holds "Team", the one owned by bob becomes "Team (bob)". When
    // the owner is empty or that key is taken too, the guid takes the owner's place, and this last
    // form is not checked again.
    const QString byOwner = profile.name + u" ("_qs + profile.owner + u')';
    if (!profile.owner.isEmpty() && !taken(byOwner)) return byOwner;
    return profile.name + u" ("_qs + profile.guid + u')';
}

// A free function with its own weak pointer, because it runs detached and may outlast both the
// model and the window.
QCoro::Task<> raiseLoadEvent(QPointer<WindowContext> context) {
    GlobalEvent event = GlobalEvent::object();
    event["name"] = "load_address_book_peers";
    if (context) co_await context->platformFFI().tryHandle(std::move(event));
}

// Throws when a field has the wrong type, which ends the reading of the shared list. The note is
// only checked, not kept, and info is stored as it came for getdefaultSharedPassword to interpret.
// A missing or null rule becomes 0.
AbProfile readProfile(const Json& item) {
    zelqs::requireObject(item, "a shared address book profile");
    AbProfile profile;
    profile.guid = zelqs::readText(item, "guid");
    profile.name = zelqs::readText(item, "name");
    profile.owner = zelqs::readText(item, "owner");
    zelqs::checkTextOrNull(item, "note");
    if (const auto info = item.find("info"); info != item.end()) profile.info = *info;
    zelqs::checkIntegerOrNull(item, "rule");
    const auto rule = item.find("rule");
    profile.rule = rule != item.end() && rule->is_number_integer() ? int(rule->get<qint64>()) : 0;
    return profile;
}

const QString kNoSharedBooks = u"HTTP 404, api server doesn't support shared address book"_qs;

// A body-less POST to `url`, its status kept in `status`; nullopt after a 404, by which the server
// says it lacks the call (logged as `missing`). Other failures raise.
QCoro::Task<std::optional<Json>> postForObject(QPointer<WindowContext> context, QUrl url, std::optional<int>* status,
                                               QString missing) {
    // The status is stored before the reply is decoded, so the caller's catch block can still
    // recognise a 401 after a throw. The pointer refers to a local of the caller, which must await
    // this call.
    const HttpResponse reply = co_await ab_http::send(context, HttpMethod::post, url, std::nullopt);
    *status = reply.statusCode;
    if (reply.statusCode == 404) {
        qvLog(missing);
        co_return std::nullopt;
    }
    co_return ab_http::decodeObjectReply(reply);
}

} // namespace

// The placeholder is made first because current() falls back to it as soon as the signals below
// fire. Without a context the model has neither a peers model nor a sync timer. A tick of zero
// also leaves the timer off.
AbModel::AbModel(WindowContext* context, UserModel* user, ab::Timings timings, QObject* parent)
    : ForwardingSubModel(parent), _context(context), _user(user), _timings(timings) {
    _placeholder = new DummyAb(this);
    // Changing the name and changing the list lead to the same signal, so followCurrentLoading
    // needs only one trigger for both.
    connect(&currentName, &ObservableBase::changed, this, &AbModel::booksChanged);
    connect(this, &AbModel::booksChanged, this, &AbModel::followCurrentLoading);
    if (!context) return;
    QPointer<AbModel> self = this;
    _peersModel = std::make_unique<Peers>(u"load_address_book_peers"_qs, u"address book peer"_qs, context,
                                          [self]() -> std::shared_ptr<PeerList> {
                                              return self ? self->current().peerList() : nullptr;
                                          });
    if (context->platformFFI().hasBind()) {
        sortTags.set(shouldSortTags());
        filterByIntersection.set(filterAbTagByIntersection());
    }
    // Only the main window syncs its books with the recent sessions.
    if (context->currentWindowType == WindowType::Main && timings.syncTick.count() > 0) {
        _syncTimer.setInterval(timings.syncTick);
        connect(&_syncTimer, &QTimer::timeout, this, &AbModel::onSyncTick);
        _syncTimer.start();
    }
}

AbModel::~AbModel() {
    _syncTimer.stop();
}

// Hands the user model two callbacks, one that pulls the list and the current book and one that
// resets the books. Both hold this model weakly, so they do nothing once it is destroyed.
UserModel::Follower AbModel::follower() {
    QPointer<AbModel> self = this;
    return {[self]() -> QCoro::Task<> {
                if (self) co_await self->pullAb(ForcePullAb::listAndCurrent);
            },
            [self]() -> QCoro::Task<> {
                if (self) co_await self->reset();
            }};
}

void AbModel::followCurrentLoading() {
    // Without this the previously current book would go on writing its loading state into
    // currentAbLoading.
    disconnect(_currentLoadingLink);
    BaseAb* book = &current();
    _currentLoadingLink = connect(&book->abLoading, &ObservableBase::changed, this,
                                  [this, book] { currentAbLoading.set(book->abLoading.value()); });
    // The signal reports later changes only, so the present state is copied once by hand.
    currentAbLoading.set(book->abLoading.value());
}

// --- Books

QStringList AbModel::addressBookNames() const {
    QStringList names;
    for (const auto& entry : _books)
        names << entry.first;
    return names;
}

// Returns null for an unknown name. The books sit in a vector, so the lists of names come out in
// the order of insertion.
BaseAb* AbModel::book(const QString& name) const {
    for (const auto& [key, book] : _books)
        if (key == name) return book;
    return nullptr;
}

// Gives a valid reference even with no books. The answer can differ after an await, so callers
// that suspend keep a QPointer to the book instead.
BaseAb& AbModel::current() const {
    BaseAb* found = book(currentName.value());
    return found ? *found : *_placeholder;
}

// Two passes are needed because a legacy book also calls itself personal; it is returned only when
// there is no other personal book.
BaseAb* AbModel::personalBook() const {
    for (const auto& entry : _books)
        if (entry.second->isPersonal() && !entry.second->isLegacy()) return entry.second;
    for (const auto& entry : _books)
        if (entry.second->isLegacy()) return entry.second;
    return nullptr;
}

// A failure of the list hides one of the current book, because the list is read first.
QString AbModel::abPullError() const {
    return listPullError.value().isEmpty() ? current().pullError.value() : listPullError.value();
}

// Does not look for an existing entry of that name, so callers must check with book() beforehand.
void AbModel::insertBook(const QString& name, BaseAb* book) {
    _books.emplace_back(name, book);
    emit booksChanged();
}

// The entry leaves the list before the signal, so listeners no longer find the book. The object
// itself lives until the event loop deletes it, which lets code now running in it finish.
void AbModel::removeBookAt(std::size_t index) {
    BaseAb* removed = _books[index].second;
    _books.erase(_books.begin() + qsizetype(index));
    removed->deleteLater(); // its pending requests see it gone
    emit booksChanged();
}

// Emits the signal once for the whole list, and not at all when there was nothing to clear.
void AbModel::clearBooks() {
    if (_books.empty()) return;
    for (const auto& entry : _books)
        entry.second->deleteLater();
    _books.clear();
    emit booksChanged();
}

void AbModel::keepOnlyLegacyBook() {
    // Runs backwards, so that a removal does not shift the entries still to be visited: with three
    // books the indexes are 2, 1, 0. An existing legacy book keeps its data.
    for (std::size_t i = _books.size(); i-- > 0;)
        if (!_books[i].second->isLegacy()) removeBookAt(i);
    if (!book(ab::kLegacyName)) insertBook(ab::kLegacyName, new LegacyAb(this));
}

void AbModel::applyProfiles(const std::vector<AbProfile>& profiles) {
    // The first profile is the personal book's; a book stays only as the same kind it was made.
    const auto wanted = [&profiles](const QString& key, const BaseAb* existing) {
        for (std::size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].name == key) return !existing->isLegacy() && existing->isPersonal() == (i == 0);
        return false;
    };
    // Removal comes first, so that a name whose book is of the wrong kind is free when the loop
    // below creates the right one.
    for (std::size_t i = _books.size(); i-- > 0;)
        if (!wanted(_books[i].first, _books[i].second)) removeBookAt(i);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const AbProfile& profile = profiles[i];
        // A book that stays receives the new profile but remains the same object, so it need not
        // be created and read afresh.
        if (BaseAb* existing = book(profile.name))
            existing->setSharedProfile(profile);
        else
            insertBook(profile.name, new Ab(this, profile, i == 0));
    }
}

// --- Pull

QCoro::Task<> AbModel::pullAb(std::optional<ForcePullAb> force) {
    // Needs a window with a bound bridge, address books enabled, a logged-in user and no network
    // error; otherwise it does nothing. An unforced call works once until reset, and a call made
    // while another pull runs is dropped even when forced.
    if (!_context || !_context->platformFFI().hasBind()) co_return;
    if (_context->core().isDisableAb() || !isLoggedIn()) co_return;
    if (_user && !_user->networkError.value().isEmpty()) co_return;
    if (_listPulling || (!force && _pulledOnce)) co_return;
    QPointer<AbModel> self = this;
    // Set before the first await to shut out a second pull. The catch below swallows exceptions,
    // so the flag is cleared again after a failure.
    _listPulling = true;
    listPullError.set(QString());
    current().pullError.set(QString());
    try {
        co_await pullAbInner(force, false);
        if (self) refreshTab();
    } catch (...) {
        qvLog(u"pullAb: "_qs + currentExceptionLogText());
    }
    if (!self) co_return;
    _listPulling = false;
    // Set after a failed pull too, so unforced calls do not repeat it; a forced one does.
    _pulledOnce = true;
}

// Without force it returns at once if the list and the current book are both read. An unread list
// or listAndCurrent leads to pullList, which reads the current book itself; otherwise only the
// current book is read.
QCoro::Task<> AbModel::pullAbInner(std::optional<ForcePullAb> force, bool quiet) {
    if (!force && _listInitialized && current().initialized) co_return;
    QPointer<AbModel> self = this;
    qvLog(u"pullAb, force: "_qs + forceText(force) + u", quiet: "_qs + (quiet ? u"true"_qs : u"false"_qs));
    if (!_listInitialized || force == ForcePullAb::listAndCurrent) {
        if (!co_await pullList(quiet)) co_return;
    } else if (!current().initialized || force == ForcePullAb::current) {
        try {
            // The book can be replaced during the wait, so it is held weakly. An error in it is
            // logged and does not keep the listener below from being called.
            QPointer<BaseAb> book = &current();
            co_await book->pullAb(quiet);
        } catch (...) {
            qvLog(u"pull current Ab error: "_qs + currentExceptionLogText());
        }
    }
    if (!self) co_return;
    callbackPeerUpdate();
    // Caching waits until both the list and the current book are read, so a half-loaded state does
    // not replace the cache.
    if (_listInitialized && current().initialized) saveCache();
}

// Returns false when the server's mode could not be determined or the model is gone. A failure
// further on is recorded as the list error and still returns true, so pullAbInner goes on to its
// callback.
QCoro::Task<bool> AbModel::pullList(bool quiet) {
    QPointer<AbModel> self = this;
    try {
        _personalAbGuid.reset();
        if (!co_await getPersonalAbGuid(quiet)) co_return false; // books stay as they were
        if (!self) co_return false;
        // A missing guid means legacy mode, whether it came from a 404 or from a reply without
        // that field.
        legacyMode.set(!_personalAbGuid);
        // The cap is asked for only while it is 0, so once known it is not requested with every
        // list.
        if (!legacyMode.value() && _abPeerCap == 0) {
            co_await getAbSettings(quiet);
            if (!self) co_return false;
        }
        if (legacyMode.value()) {
            keepOnlyLegacyBook();
        } else {
            qvLog(u"pull ab list"_qs);
            // The personal profile must stand first: getSharedAbProfiles takes its guid from the
            // front and applyProfiles makes the first entry the personal book.
            std::vector<AbProfile> profiles{
                {*_personalAbGuid, ab::kPersonalName, _user ? _user->userName.value() : QString(), std::nullopt,
                 ShareRule::readOnly}};
            co_await getSharedAbProfiles(profiles, quiet);
            if (!self) co_return false;
            applyProfiles(profiles);
        }
        if (!_listInitialized) {
            // The stored choice is restored only on the first list after a reset; later pulls
            // leave the user's selection alone.
            _listInitialized = true;
            trySetCurrentToLast();
        }
        if (!book(currentName.value())) {
            // Awaited, so that this pull ends with the new current book read (and cached).
            const QString fallback = legacyMode.value() ? ab::kLegacyName : ab::kPersonalName;
            co_await setCurrentName(fallback);
        } else {
            QPointer<BaseAb> currentBook = &current();
            co_await currentBook->pullAb(quiet);
        }
        if (!self) co_return false;
        // With a shared book selected, the personal one would stay unread, so it is fetched here
        // once.
        if (!current().isPersonal()) {
            QPointer<BaseAb> personal = book(ab::kPersonalName);
            if (personal && personal->isPersonal() && !personal->initialized) co_await personal->pullAb(quiet);
        }
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"pull ab list error: "_qs + logText(error));
        // No status is passed, so a failure caught here does not reset the login.
        if (self) setListPullError(error, quiet);
    }
    co_return true;
}

// True means the server answered, even with a 404, which leaves the guid unset. False means a real
// failure, and then the books must stay as they are.
QCoro::Task<bool> AbModel::getPersonalAbGuid(bool quiet) {
    QPointer<AbModel> self = this;
    std::optional<int> status;
    try {
        const QUrl url = co_await ab_http::apiUrl(_context, u"/api/ab/personal"_qs);
        if (!self) co_return false;
        const auto object =
            co_await postForObject(_context, url, &status, u"HTTP 404, current api server is legacy mode"_qs);
        if (!self) co_return false;
        if (!object) co_return true;
        _personalAbGuid = zelqs::readOptionalText(*object, "guid");
        co_return true;
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"get personal ab err: "_qs + logText(error));
        if (self) setListPullError(error, quiet, status);
    }
    co_return false;
}

QCoro::Task<bool> AbModel::getAbSettings(bool quiet) {
    QPointer<AbModel> self = this;
    std::optional<int> status;
    try {
        const QUrl url = co_await ab_http::apiUrl(_context, u"/api/ab/settings"_qs);
        if (!self) co_return false;
        const auto reply = co_await postForObject(_context, url, &status, kNoSharedBooks);
        if (!self || !reply) co_return false;
        const Json& object = *reply;
        zelqs::checkIntegerOrNull(object, "max_peer_one_ab");
        const auto cap = object.find("max_peer_one_ab");
        // Clamped before the narrowing to int; a negative or missing value becomes 0, which
        // pullList treats as not yet known.
        _abPeerCap = cap != object.end() && cap->is_number_integer()
                         ? int(std::clamp<qint64>(cap->get<qint64>(), 0, ab::kMaxItems))
                         : 0;
        co_return true;
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"get ab settings err: "_qs + logText(error));
        if (self) setListPullError(error, quiet, status);
    }
    co_return false;
}

// Adds to the caller's list, which must already begin with the personal profile. The reference
// stays valid across the awaits because pullList awaits this call.
QCoro::Task<bool> AbModel::getSharedAbProfiles(std::vector<AbProfile>& profiles, bool quiet) {
    QPointer<AbModel> self = this;
    std::optional<int> status;
    const QString personalGuid = profiles.empty() ? QString() : profiles.front().guid;
    try {
        const QUrl base = co_await ab_http::apiUrl(_context, u"/api/ab/shared/profiles"_qs);
        if (!self) co_return false;
        qint64 total = 0;
        // Pages are counted from 1 and requested until readPage reports that there is nothing
        // further to fetch.
        for (int page = 1;; ++page) {
            const QUrl url = ab_http::withQuery(
                base, {{u"current"_qs, QString::number(page)}, {u"pageSize"_qs, QString::number(ab::kPageSize)}});
            const auto reply = co_await postForObject(_context, url, &status, kNoSharedBooks);
            if (!self || !reply) co_return false;
            const Json& object = *reply;
            const auto take = [&profiles, &personalGuid](const Json& item) {
                AbProfile profile = readProfile(item);
                // The personal book is known by its guid; a copy of it in the shared list is not a second book.
                if (profile.guid == personalGuid) return;
                // The search skips the personal entry at the front. A guid that turns up again,
                // for example on a later page, replaces its earlier entry instead of creating a
                // second book.
                const auto same = std::find_if(profiles.begin() + 1, profiles.end(),
                                               [&profile](const AbProfile& p) { return p.guid == profile.guid; });
                // From here on the name is also the book's key, so it must be unique before the
                // profile is stored.
                profile.name = uniqueKey(profile, profiles);
                if (same != profiles.end())
                    *same = profile;
                else if (profiles.size() < std::size_t(ab::kMaxItems))
                    profiles.push_back(profile);
            };
            if (!account_pages::readPage(object, page, total, take, u"shared ab profiles"_qs)) break;
        }
        co_return true;
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"_getSharedAbProfiles err: "_qs + logText(error));
        if (self) setListPullError(error, quiet, status);
    }
    co_return false;
}

// Quiet suppresses only the message; a 401 resets the login either way. An absent status compares
// unequal to 401.
void AbModel::setListPullError(const QString& error, bool quiet, std::optional<int> statusCode) {
    if (!quiet) listPullError.set(tr(u"pull_ab_failed_tip"_qs) + u": "_qs + tr(error));
    if (statusCode == 401) resetLogin();
}

void AbModel::clearPullErrors() {
    listPullError.set(QString());
    current().pullError.set(QString());
}

// --- Selection

QCoro::Task<> AbModel::setCurrentName(QString name) {
    QPointer<AbModel> self = this;
    const QString old = currentName.value();
    QString chosen;
    for (const QString& candidate : {name, ab::kPersonalName, ab::kLegacyName})
        if (book(candidate)) {
            chosen = candidate;
            break;
        }
    currentName.set(chosen);
    QPointer<BaseAb> book = &current();
    // Only a book not yet read is fetched, so switching back to a loaded one needs no request.
    if (!book->initialized) co_await book->pullAb(false);
    if (!self) co_return;
    refreshTab();
    // Compares the name actually chosen, so a fallback that lands on the same book does not count
    // as a change.
    if (chosen != old) {
        _syncAllFromRecent = true;
        saveCache();
    }
}

void AbModel::trySetCurrentToLast() {
    if (!_context || !_context->platformFFI().hasBind()) return;
    const QString last = _context->core().getLocalFrontendOption(ab::kOptionCurrentAbName);
    // The stored name may belong to a book that no longer exists; it is then ignored and pullList
    // picks the fallback.
    if (book(last)) currentName.set(last);
}

// The books go before the wait, so their peers disappear at once. A failed clearing of the stored
// copy is only logged, and the reset still runs to its end.
QCoro::Task<> AbModel::reset() {
    QPointer<AbModel> self = this;
    qvLog(u"reset ab model"_qs);
    clearBooks();
    currentName.set(QString());
    listPullError.set(QString());
    _pulledOnce = false;
    if (_context && _context->platformFFI().hasBind()) {
        try {
            co_await _context->core().mainClearAb();
        } catch (...) {
            qvLog(u"reset ab model: "_qs + currentExceptionLogText());
        }
    }
    if (!self) co_return;
    _listInitialized = false;
}

// --- Queries

QStringList AbModel::idExistIn(const QString& id) const {
    QStringList names;
    for (const auto& [name, book] : _books)
        if (book->findPeer(id)) names << name;
    return names;
}

QString AbModel::getPeerNote(const QString& id) const {
    const auto peer = find(id);
    return peer ? peer->note() : QString();
}

QList<Json> AbModel::getPeerTags(const QString& id) const {
    QList<Json> tags;
    if (const auto peer = find(id))
        for (const auto& tag : peer->tags)
            tags << tag;
    return tags;
}

// Returns copies, so changes by the caller do not reach the books. A peer held by two books
// appears twice.
PeerList AbModel::allPeers() const {
    PeerList all;
    for (const auto& entry : _books)
        for (const auto& peer : entry.second->peers())
            all << Peer::copy(*peer);
    return all;
}

QStringList AbModel::addressBooksCanWrite() const {
    QStringList names;
    for (const auto& [name, book] : _books)
        if (book->canWrite()) names << name;
    return names;
}

AbSnapshot AbModel::currentSnapshot() const {
    const BaseAb& book = current();
    // The name is left empty for the placeholder, even if currentName still holds the name of a
    // book that is gone.
    return {book.isPlaceholder() ? QString() : currentName.value(), book.tags.value(), book.isPersonal()};
}

QString AbModel::translatedName(const QString& name) const {
    return translatedName(name, [this](const QString& text) { return tr(text); });
}

// Not a pure query: it also shows the toast when the answer is yes.
bool AbModel::isCurrentAbFull() {
    if (!current().isFull()) return false;
    showErrorToast(tr(u"exceed_max_devices"_qs));
    return true;
}

// Only a shared book has such a password. Missing info, info that is not an object and an empty or
// non-text password all give nullopt, so a value returned is not empty.
std::optional<QString> AbModel::getdefaultSharedPassword() const {
    const BaseAb& book = current();
    const AbProfile* profile = book.sharedProfile();
    if (book.isPersonal() || !profile || !profile->info) return std::nullopt;
    try {
        const Json& info = *profile->info;
        if (!info.is_object()) return std::nullopt;
        const auto password = info.find("password");
        if (password == info.end() || !password->is_string() || password->get<std::string>().empty())
            return std::nullopt;
        return QString::fromStdString(password->get<std::string>());
    } catch (...) {
        qvLog(u"getdefaultSharedPassword: "_qs + currentExceptionLogText());
    }
    return std::nullopt;
}

// The peer's own password goes before the shared default. Personal books and the placeholder give
// an empty result.
AbModel::ConnectPassword AbModel::connectPassword(const Peer& peer) const {
    const BaseAb& book = current();
    if (book.isPersonal() || book.isPlaceholder()) return {};
    // The book's copy of the peer is the one the server holds; the caller's may be older.
    const auto inBook = book.findPeer(peer.id);
    // If the book knows the peer but has no password for it, the caller's older one is not used;
    // the shared default is tried next.
    const QString own = inBook ? inBook->password() : peer.password();
    if (!own.isEmpty()) return {own, true};
    if (const auto shared = getdefaultSharedPassword()) return {*shared, true};
    return {};
}

// An alias already set locally wins, and the book's alias is written only where there is none. The
// peer is taken by value so that it outlives the wait.
QCoro::Task<> AbModel::keepAliasForSession(Peer peer) {
    if (peer.alias.isEmpty() || !_context || !_context->platformFFI().hasBind()) co_return;
    QPointer<WindowContext> context = _context;
    const QString local = co_await context->core().mainGetPeerOption(peer.id, u"alias"_qs);
    if (!context || !local.isEmpty()) co_return;
    co_await context->core().mainSetPeerAlias(peer.id, peer.alias);
}

quint32 AbModel::getCurrentAbTagColor(const QString& tag) const {
    if (tag == ab::kUntagged) return ab::kUntaggedColor;
    const BaseAb& book = current();
    if (const auto color = book.tagColor(tag)) return *color;
    // A tag without a stored colour gets one computed from its name and the colours the book
    // already uses.
    return str2color2(tag, book.tagColorValues()).rgba();
}

// --- Options

QString AbModel::localOption(const QString& key) const {
    if (!_context || !_context->platformFFI().hasBind()) return {};
    return _context->core().mainGetLocalOption(key);
}

bool AbModel::optionIsYes(const QString& key) const {
    // Only the exact text "Y" switches an option on. An unset option, or a missing bridge, reads
    // as off.
    return localOption(key) == u"Y"_qs;
}

bool AbModel::shouldSyncAb() const {
    return optionIsYes(ab::kOptionSyncWithRecent);
}

bool AbModel::shouldSortTags() const {
    return optionIsYes(ab::kOptionSortTags);
}

bool AbModel::filterAbTagByIntersection() const {
    return optionIsYes(ab::kOptionFilterByIntersection);
}

// --- Services of the window

WindowContext* AbModel::context() const {
    return _context.data();
}

bool AbModel::isLoggedIn() const {
    return _user && !_user->userName.value().isEmpty();
}

// Without a window the text comes back untranslated, so error messages are still filled in.
QString AbModel::tr(const QString& text) const {
    return _context && _context->ui() ? _context->ui()->tr(text) : text;
}

void AbModel::showErrorToast(const QString& text) const {
    if (_context && _context->ui()) _context->ui()->showErrorToast(text);
}

void AbModel::showToast(const QString& text) const {
    if (_context && _context->ui()) _context->ui()->showToast(text);
}

void AbModel::refreshTab() {
    if (!_context) return;
    // Detached, so callers do not wait until the event has been handled.
    detach(raiseLoadEvent(_context), u"load_address_book_peers: "_qs);
}

void AbModel::resetLogin() {
    // Also detached: the pull that met the 401 carries on without waiting for the reset.
    if (_user) detach(_user->reset(true), u"reset user: "_qs);
}

void AbModel::callbackPeerUpdate() {
    if (_peerUpdateListener) _peerUpdateListener();
}
