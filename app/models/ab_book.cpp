/*
 * Holds what the address books have in common: pulling, the peer list, tags with their colours,
 * and pull errors. pullAb wraps a book's own pullAbImpl, lets one run at a time and folds requests
 * made meanwhile into a further round. DummyAb stands in with fixed answers.
 */
#include "models/ab_book.h"

#include "common/my_theme.h"
#include "detach.h"
#include "models/ab_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QPointer>

using zelqs::Json;

QString ShareRule::desc(int rule) {
    switch (rule) {
    case readOnly: return u"Read-only"_qs;
    case readWrite: return u"Read/Write"_qs;
    case fullControl: return u"Full Control"_qs;
    default: return QString::number(rule);
    }
}

bool peerSyncEqual(const Peer& a, const Peer& b) {
    return a.hash() == b.hash() && a.username == b.username && a.platform == b.platform &&
           a.hostname == b.hostname && a.alias == b.alias;
}

BaseAb::BaseAb(AbModel* model) : QObject(model), _model(model) {}

BaseAb::~BaseAb() {
    _pullEnded.complete(); // pulls waiting for this book's running one end with it
}

QCoro::Task<> BaseAb::pullAb(bool quiet) {
    if (pulling) {
        _pullAgain = true;
        // The extra round is quiet only if every waiting request was; a single loud one makes it
        // loud.
        _pullAgainQuiet = _pullAgainQuiet && quiet;
        // A local copy, since the book and its member may be gone when the wait ends. Nothing
        // after the await touches the book.
        const Completer<void> ended = _pullEnded;
        co_await ended.future();
        co_return;
    }
    QPointer<BaseAb> self = this;
    pulling = true;
    _pullEnded = Completer<void>();
    bool ok = false;
    for (;;) {
        if (!quiet) {
            abLoading.set(true);
            pullError.set(QString());
        }
        initialized = false;
        qvLog(u"pull ab \""_qs + logText(name()) + u'"');
        try {
            ok = co_await pullAbImpl(quiet);
        } catch (...) {
            ok = false;
            qvLog(u"Error occurred while pulling address book: "_qs + currentExceptionLogText());
        }
        // The book was destroyed during the pull, so no member may be used; its destructor has
        // already released the waiting pulls.
        if (!self) co_return;
        if (!_pullAgain) break;
        _pullAgain = false;
        // Resets the flag to true, the neutral start for the && above.
        quiet = std::exchange(_pullAgainQuiet, true);
    }
    // The last round alone decides: an earlier success does not count if the repeat failed.
    initialized = ok;
    abLoading.set(false);
    pulling = false;
    _pullEnded.complete();
}

void BaseAb::removeNonExistentTags(Json& map) const {
    if (!map.is_object()) return;
    const auto found = map.find("tags");
    if (found == map.end()) return;
    // Copied before the erase, which would invalidate `found`. Since "tags" is written back only
    // at the end, a value that is no array, or one entry that is no text, leaves the map without
    // "tags".
    const Json given = *found;
    map.erase("tags");
    if (!given.is_array()) return;
    try {
        Json kept = Json::array();
        for (const auto& tag : given) {
            if (!tag.is_string()) throw zelqs::RecordTypeError("a tag is not a text");
            if (tagContainBy(QString::fromStdString(tag.get<std::string>()))) kept.push_back(tag);
        }
        map["tags"] = kept;
    } catch (const std::exception&) {
        qvLog(u"removeNonExistentTags: "_qs + currentExceptionLogText());
    }
}

std::shared_ptr<Peer> BaseAb::findPeer(const QString& id) const {
    for (const auto& peer : *_peers)
        if (peer->id == id) return peer;
    return nullptr;
}

void BaseAb::setPeers(PeerList peers) {
    *_peers = std::move(peers);
    emit peersChanged();
}

std::optional<quint32> BaseAb::tagColor(const QString& tag) const {
    for (const auto& [name, color] : tagColors.value())
        if (name == tag) return color;
    return std::nullopt;
}

std::vector<uint32_t> BaseAb::tagColorValues() const {
    std::vector<uint32_t> values;
    for (const auto& entry : tagColors.value())
        values.push_back(entry.second);
    return values;
}

void BaseAb::fillMissingTagColors() {
    AbTagColors colors = tagColors.value();
    for (const auto& tag : tags.value()) {
        const bool has = std::any_of(colors.begin(), colors.end(), [&tag](const auto& e) { return e.first == tag; });
        if (has) continue;
        // Rebuilt for each tag, so it includes colours given earlier in this loop and two new tags
        // take each other into account.
        std::vector<uint32_t> used;
        for (const auto& entry : colors)
            used.push_back(entry.second);
        colors.emplace_back(tag, str2color2(tag, used).rgba());
    }
    tagColors.set(std::move(colors));
}

QString BaseAb::translated(const QString& text) const {
    return _model->tr(text);
}

void BaseAb::setPullFailure(const QString& error, bool quiet) {
    if (!quiet) pullError.set(translated(u"pull_ab_failed_tip"_qs) + u": "_qs + translated(error));
}

void BaseAb::resetLoginOn401(int statusCode) {
    // Relies on setPullFailure having run first. A quiet pull sets no text, so its 401 alone does
    // not end the login.
    if (!pullError.value().isEmpty() && statusCode == 401) _model->resetLogin();
}

QString DummyAb::name() const {
    return ab::kPlaceholderName;
}

QCoro::Task<std::optional<QString>> DummyAb::addPeers(QList<Json>) {
    // Any text means failure to the caller, so the placeholder's name serves as the error.
    co_return ab::kPlaceholderName;
}
