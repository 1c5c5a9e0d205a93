// The copy of the address books the core keeps between runs.
#include "models/ab_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_legacy_book.h"
#include "models/ab_shared_book.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCryptographicHash>

#include <utility>

using zelqs::Json;
using zelqs::toStd;

namespace {

// The cache names the login it belongs to by a digest of the token, never by the token itself.
std::string tokenDigest(const QString& token) {
    // The result is 64 lowercase hex characters, plain text that fits a JSON string; loadCache
    // computes it again from the token in use and compares the two.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

// Builds one object with the token digest and an entry per kept book. The keys and value shapes
// here must match what deserializeCache reads, because it skips whatever has another shape.
Json AbModel::serializeCache() const {
    const QString currentBook = current().name();
    Json entries = Json::array();
    for (const auto& [name, book] : _books) {
        // Only the account's own books and the one on show; other shared books come from the server.
        if (!book->isPersonal() && book->name() != currentBook) continue;
        Json entry = Json::object();
        // A book without a shared profile gets an empty guid. On reading, that is accepted for the
        // legacy name alone; an entry with another name and no guid is dropped.
        entry["guid"] = book->sharedProfile() ? toStd(book->sharedProfile()->guid) : std::string();
        entry["name"] = toStd(name);
        Json tags = Json::array();
        for (const auto& tag : book->tags.value())
            tags.push_back(toStd(tag));
        entry["tags"] = std::move(tags); // moved, not copied: a book may hold thousands of peers
        Json peers = Json::array();
        for (const auto& peer : book->peers())
            peers.push_back(peer->toCustomJson(book->isPersonal()));
        entry["peers"] = std::move(peers);
        Json colors = Json::object();
        for (const auto& [tag, color] : book->tagColors.value())
            colors[toStd(tag)] = color;
        // The colours are stored as JSON text inside a string, not as a nested object: {"a": 5} is
        // written as "{\"a\":5}". The reader tests for a string and parses it a second time.
        entry["tag_colors"] = colors.dump();
        entries.push_back(std::move(entry));
    }
    Json cache = Json::object();
    cache["access_token"] = tokenDigest(localOption(u"access_token"_qs));
    cache["ab_entries"] = std::move(entries);
    return cache;
}

void AbModel::saveCache() {
    if (!_context || !_context->platformFFI().hasBind()) return;
    QString text;
    // If building the text throws, the method returns before mainSaveAb, so the copy stored
    // earlier stays as it was.
    try {
        text = QString::fromStdString(serializeCache().dump());
    } catch (...) {
        qvLog(u"ab save:"_qs + currentExceptionLogText());
        return;
    }
    detach(_context->core().mainSaveAb(text), u"ab save:"_qs);
}

QCoro::Task<> AbModel::loadCache() {
    // A pull in progress takes precedence over the cache. Leaving here or at the next check does
    // not count as the one try, so a later call can still load.
    if (_cacheLoadTried || current().abLoading.value()) co_return;
    if (!_context || !_context->platformFFI().hasBind()) co_return;
    QPointer<AbModel> self = this;
    // Set before the first co_await, so a second call made while the core is still reading returns
    // at once. A call that finds no token counts as the try too.
    _cacheLoadTried = true;
    const QString token = localOption(u"access_token"_qs);
    if (token.isEmpty()) co_return;
    try {
        const QString text = co_await _context->core().mainLoadAb();
        // The wait may have outlasted the model, or a pull may have begun meanwhile; restoring now
        // would reset the books under that pull.
        if (!self || current().abLoading.value()) co_return;
        const Json cache = Json::parse(text.toStdString());
        if (cache.is_null()) co_return;
        const auto owner = cache.find("access_token");
        // A cache from another login is ignored: its digest must equal that of the token read
        // before the wait. The end() test has to precede the dereference of owner.
        if (!cache.is_object() || owner == cache.end() || *owner != Json(tokenDigest(token))) co_return;
        deserializeCache(cache);
        // The mode is not stored; it follows from whether a legacy book was among the restored
        // ones.
        legacyMode.set(book(ab::kLegacyName) != nullptr);
        trySetCurrentToLast();
    } catch (...) {
        qvLog(u"load ab cache: "_qs + currentExceptionLogText());
    }
}

void AbModel::deserializeCache(const Json& cache) {
    // The books, the current name and the list error go at once; the stored copy is written
    // again at the next save.
    detach(reset(), u"reset ab model: "_qs);
    const auto entries = cache.find("ab_entries");
    // The reset has already been started, so a cache without a list of entries brings back no
    // books.
    if (entries == cache.end() || !entries->is_array()) return;
    for (const auto& entry : *entries) {
        if (!entry.is_object()) continue;
        const QString name = zelqs::readText(entry, "name");
        const QString guid = zelqs::readText(entry, "guid");
        BaseAb* book = nullptr;
        if (name == ab::kLegacyName) {
            book = new LegacyAb(this);
        } else {
            // Without a name or guid the book could not be identified, and for a repeated name the
            // first entry wins.
            if (name.isEmpty() || guid.isEmpty() || this->book(name)) continue;
            // A shared book is read-only until the next list pull tells its rule.
            book = new Ab(this, AbProfile{guid, name, QString(), std::nullopt, ShareRule::readOnly},
                          name == ab::kPersonalName);
        }
        insertBook(name, book);
        if (const auto tags = entry.find("tags"); tags != entry.end() && tags->is_array()) {
            QStringList names;
            for (const auto& tag : *tags)
                names << zelqs::textForm(tag);
            book->tags.set(names);
        }
        if (const auto peers = entry.find("peers"); peers != entry.end() && peers->is_array()) {
            PeerList read;
            // Elements that are not objects are skipped one by one, so a bad one does not cost the
            // book its other peers.
            for (const auto& peer : *peers)
                if (peer.is_object()) read << std::make_shared<Peer>(Peer::fromJson(peer));
            book->setPeers(std::move(read));
        }
        if (const auto colors = entry.find("tag_colors"); colors != entry.end() && colors->is_string()) {
            const Json map = Json::parse(colors->get<std::string>());
            if (map.is_object()) {
                AbTagColors read;
                // Reading through qint64 takes the full unsigned 32-bit range, so 4294967295
                // survives; a negative number wraps, -1 becoming that same 4294967295. Colours
                // that are not integers are left out.
                for (const auto& [tag, color] : map.items())
                    if (color.is_number_integer()) read.emplace_back(QString::fromStdString(tag), quint32(color.get<qint64>()));
                book->tagColors.set(std::move(read));
            }
        }
    }
    if (!entries->empty()) callbackPeerUpdate();
}
