/*
 * Turns the request-and-event style of the session bridge into awaitable reads of listings, empty
 * folders and whole trees. A remote request registers a waiting entry first, then sends, and the
 * caller sleeps until a matching event, an error or a timeout takes the entry out and settles it.
 * Plain remote listings and empty-folder reads are matched by path, trees read for a removal by
 * job id. Local listings and local empty folders bypass this, because the bridge call itself
 * returns their JSON. A session change ends only the waiting plain listings.
 */
#include "models/file_fetcher.h"

#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

const char* const kSessionChanged = "Remote directory read cancelled because the session changed";
const char* const kReadTimeout = "Failed to read dir, timeout";
const char* const kEmptyDirsTimeout = "Failed to read empty dirs, timeout";
const char* const kFetcherGone = "Directory read cancelled because the file transfer closed";

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

} // namespace

FileFetcher::FileFetcher(QuorvaneImpl& facade, GetSessionID getSessionID, FileReadTimeouts timeouts,
                         QObject* parent)
    : QObject(parent), _facade(facade), _getSessionID(std::move(getSessionID)), _timeouts(timeouts) {}

FileFetcher::~FileFetcher() {
    // Nothing will answer any more: no caller is left waiting for ever.
    for (auto& [path, task] : std::exchange(_pendingRemoteReads, {})) {
        // Wakes callers queued behind this read with the other hidden-files setting; they wait on
        // finished, not on the completer, so both have to be settled.
        task->finished.complete();
        task->completer.fail(std::runtime_error(kFetcherGone));
    }
    for (auto& [path, completer] : std::exchange(_pendingEmptyDirReads, {}))
        completer.fail(std::runtime_error(kFetcherGone));
    for (auto& [id, read] : std::exchange(_pendingRecursiveReads, {}))
        read.completer.fail(std::runtime_error(kFetcherGone));
}

// --- listings -----------------------------------------------------------------------------------

QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden) {
    if (!isLocal) co_return co_await fetchRemoteDirectory(std::move(path), showHidden);
    const QString text = co_await _facade.sessionReadLocalDirSync(_getSessionID(), path, showHidden);
    co_return FileDirectory::fromJsonText(text);
}

// Allows one request in flight per path. A caller with the same showHidden shares the waiting
// answer; one with the other setting waits for that read to end and looks again. For example, with
// "/tmp" being read without hidden files, a second such call joins it, while a call with hidden
// files sends its own request afterwards.
QCoro::Task<FileDirectory> FileFetcher::fetchRemoteDirectory(QString path, bool showHidden) {
    QPointer<FileFetcher> self = this;
    // Remembered so that a caller queued behind an older read does not go on to send its request
    // into a different session.
    const int generation = _remoteSessionGeneration;
    for (;;) {
        const auto it = self->_pendingRemoteReads.find(path);
        if (it == self->_pendingRemoteReads.end()) {
            const QUuid sessionId = self->_getSessionID();
            auto task = self->registerRemoteReadTask(path, showHidden);
            // The future is taken before the request goes out, so a failure or an answer that
            // comes early still reaches this caller.
            auto result = task->completer.future();
            // Not awaited: the listing arrives later as an event through tryCompleteTask, and the
            // send reports only its own failure, through the task.
            detach(self->sendRemoteRead(sessionId, path, task), u"readRemoteDir: "_qs);
            co_return co_await std::move(result);
        }
        // A copy of the shared pointer, since the map entry is erased while this coroutine is
        // suspended.
        const TaskPtr waiting = it->second;
        if (waiting->showHidden == showHidden) co_return co_await waiting->completer.future();
        co_await waiting->finished.future();
        // The fetcher may be destroyed during the wait, so self is tested before any member is
        // read. If all is well the loop searches the map again, because another woken caller may
        // have registered the same path first.
        if (!self || self->_remoteSessionGeneration != generation) throw std::runtime_error(kSessionChanged);
    }
}

QCoro::Task<> FileFetcher::sendRemoteRead(QUuid sessionId, QString path, TaskPtr task) {
    QPointer<FileFetcher> self = this;
    try {
        co_await _facade.sessionReadRemoteDir(sessionId, path, task->showHidden);
    } catch (...) {
        // Removal succeeds only while this very task is still registered, so a read already ended
        // by an answer, a timeout or a session change is not failed a second time.
        if (self && self->removeRemoteReadTask(path, task)) task->completer.fail(std::current_exception());
    }
}

FileFetcher::TaskPtr FileFetcher::registerRemoteReadTask(const QString& path, bool showHidden) {
    if (_pendingRemoteReads.contains(path))
        throw std::runtime_error("Failed to registerReadTask, already have same read job");
    auto task = std::make_shared<RemoteReadTask>();
    task->showHidden = showHidden;
    task->timer = new QTimer(this);
    task->timer->setSingleShot(true);
    // Holds the task weakly, so the timer's connection does not keep a finished read alive. The
    // path is captured by value because the caller's string may be gone when the timer fires.
    connect(task->timer, &QTimer::timeout, this, [this, path, weak = std::weak_ptr(task)] {
        if (auto task = weak.lock(); task && removeRemoteReadTask(path, task))
            task->completer.fail(std::runtime_error(kReadTimeout));
    });
    task->timer->start(_timeouts.remoteRead);
    _pendingRemoteReads.emplace(path, task);
    return task;
}

// The single way a plain remote read leaves the map outside the destructor. True means the caller
// took the read out and must now settle its completer; false means someone else already did, or
// the path now belongs to a newer task.
bool FileFetcher::removeRemoteReadTask(const QString& path, const TaskPtr& task) {
    const auto it = _pendingRemoteReads.find(path);
    if (it == _pendingRemoteReads.end() || it->second != task) return false;
    _pendingRemoteReads.erase(it);
    task->timer->stop();
    // Deleted later rather than at once, because this can run inside the timer's own timeout
    // signal.
    task->timer->deleteLater();
    // Comes after the erase, so a queued caller that wakes up finds the path free and can register
    // its own read.
    task->finished.complete();
    return true;
}

bool FileFetcher::completeRemoteReadTask(const QString& path, const FileDirectory& listing) {
    const auto it = _pendingRemoteReads.find(path);
    if (it == _pendingRemoteReads.end()) return false;
    const TaskPtr task = it->second;
    if (!removeRemoteReadTask(path, task)) return false;
    task->completer.complete(listing);
    return true;
}

void FileFetcher::beginRemoteSession() {
    ++_remoteSessionGeneration;
    // Walks a copy, since each removal erases from the original map and would invalidate the
    // iterator.
    const auto waiting = _pendingRemoteReads;
    for (const auto& [path, task] : waiting) {
        if (removeRemoteReadTask(path, task)) task->completer.fail(std::runtime_error(kSessionChanged));
    }
}

bool FileFetcher::hasPendingRemoteRead(const QString& path) const {
    return _pendingRemoteReads.contains(path);
}

// The home folder is requested with an empty path but answered with its real one, so the two
// cannot be matched directly. With only "" waiting, an answer for "/home/user" is taken as home;
// with "" and "/tmp" both waiting it is ambiguous and refused.
bool FileFetcher::isLikelyRemoteHomeResponse(const QString& path) const {
    if (_pendingRemoteReads.empty()) return true;
    return _pendingRemoteReads.size() == 1 && _pendingRemoteReads.contains(QString()) &&
           !_pendingRemoteReads.contains(path);
}

void FileFetcher::tryCompleteTask(const std::optional<QString>& value,
                                  const std::optional<QString>& isLocal) {
    if (!value || !isLocal) return;
    try {
        const auto listing = FileDirectory::fromJsonText(*value);
        // An id of 1 or more marks a tree read for a job and is matched by that id; anything lower
        // is an ordinary listing matched by path.
        if (listing.id >= 1) {
            // The tree read for a removal, of either side: a listing of another side or folder
            // under its id would widen what the removal deletes.
            const auto it = _pendingRecursiveReads.find(listing.id);
            if (it == _pendingRecursiveReads.end()) return;
            const auto& read = it->second;
            // The side arrives as the text "true" or "false". An empty listing path is accepted,
            // but any other must equal the requested one exactly. A mismatch leaves the read
            // waiting for its real answer or its timeout.
            if (*isLocal != (read.isLocal ? u"true"_qs : u"false"_qs) ||
                (!listing.path.isEmpty() && listing.path != read.path)) {
                qvLog(u"Ignore a tree that does not answer the removal of "_qs + logText(read.path) +
                      u": "_qs + logText(listing.path));
                return;
            }
            // Copied out before the erase, which destroys the map's entry and the reference to it.
            auto completer = it->second.completer;
            _pendingRecursiveReads.erase(it);
            completer.complete(listing);
            return;
        }
        if (*isLocal != u"false" || listing.path.isEmpty()) return; // local listings never wait here
        // An exact path match takes precedence; the home guess is tried only when nobody waits for
        // this path.
        if (completeRemoteReadTask(listing.path, listing)) return;
        if (isLikelyRemoteHomeResponse(listing.path)) completeRemoteReadTask(QString(), listing);
    } catch (const std::exception&) {
        qvLog(u"tryCompleteJob err: "_qs + currentExceptionLogText());
    }
}

bool FileFetcher::tryCompleteRemoteTaskWithError(const QString& err) {
    // The error carries no path, so it can be assigned only when exactly one read is waiting. With
    // none or several it is left to the caller, told by false.
    if (_pendingRemoteReads.size() != 1) return false;
    // Binds to a copy of the pair, so path and task stay valid after the entry is erased.
    const auto [path, task] = *_pendingRemoteReads.begin();
    if (!removeRemoteReadTask(path, task)) return false;
    task->completer.fail(failure(err));
    return true;
}

// --- empty folders and trees ---------------------------------------------------------------------

QCoro::Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal, bool includeHidden) {
    const QUuid sessionId = _getSessionID();
    if (isLocal) {
        const QString text =
            co_await _facade.sessionReadLocalEmptyDirsRecursiveSync(sessionId, path, includeHidden);
        const auto list = Json::parse(text.toStdString());
        if (!list.is_array()) throw std::invalid_argument("empty folders are not a list");
        QList<FileDirectory> out;
        for (const auto& element : list)
            out << FileDirectory::fromJson(element);
        co_return out;
    }
    // Registered before the request: the answer may arrive before the call itself returns.
    auto answer = registerReadEmptyDirsTask(path);
    QPointer<FileFetcher> self = this;
    try {
        co_await _facade.sessionReadRemoteEmptyDirsRecursiveSync(sessionId, path, includeHidden);
    } catch (...) {
        // Nothing will answer a failed request: its waiting read ends with the same failure.
        if (self)
            if (auto node = self->_pendingEmptyDirReads.extract(path); !node.empty())
                node.mapped().fail(std::current_exception());
        throw;
    }
    co_return co_await std::move(answer);
}

// An ordinary function, not a coroutine: the entry is in the map and the timer is running by the
// time it returns, and a duplicate path throws before anything is sent.
QCoro::Task<QList<FileDirectory>> FileFetcher::registerReadEmptyDirsTask(const QString& path) {
    if (_pendingEmptyDirReads.contains(path))
        throw std::runtime_error("Failed to registerReadEmptyDirsTask, already have same read job");
    EmptyDirsCompleter completer;
    _pendingEmptyDirReads.emplace(path, completer);
    // The timer ends only its own read: a later read of the same path keeps its entry.
    QTimer::singleShot(_timeouts.emptyDirsRead, this, [this, path, completer]() mutable {
        if (const auto it = _pendingEmptyDirReads.find(path);
            it != _pendingEmptyDirReads.end() && it->second.sameAs(completer))
            _pendingEmptyDirReads.erase(it);
        completer.fail(std::runtime_error(kEmptyDirsTimeout));
    });
    return completer.future();
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value,
                                           const std::optional<QString>& isLocal) {
    if (!value || !isLocal) return;
    try {
        const auto answer = Json::parse(value->toStdString());
        if (!answer.is_object()) throw std::invalid_argument("empty folders answer is not an object");
        const auto pathValue = answer.at("path");
        if (!pathValue.is_string()) throw std::invalid_argument("\"path\" is not a text");
        const auto& list = answer.at("empty_dirs");
        if (!list.is_array()) throw std::invalid_argument("\"empty_dirs\" is not a list");
        QList<FileDirectory> dirs;
        for (const auto& element : list)
            dirs << FileDirectory::fromJson(element);
        // Extracted only after the whole answer has parsed, so a malformed one is logged and
        // leaves the read waiting. An answer for a path nobody waits for is dropped.
        const auto node = _pendingEmptyDirReads.extract(QString::fromStdString(pathValue.get<std::string>()));
        if (!node.empty()) node.mapped().complete(dirs);
    } catch (const std::exception&) {
        qvLog(u"tryCompleteJob err: "_qs + currentExceptionLogText());
    }
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(std::int32_t id, QString path,
                                                                        bool isLocal) {
    const QUuid sessionId = _getSessionID();
    // Registered before the request: the answer may arrive before the call itself returns.
    auto answer = registerReadRecursiveTask(id, path, isLocal);
    // Hidden entries are always part of a removal.
    QPointer<FileFetcher> self = this;
    try {
        // The bridge takes the side the other way round from this class, hence the negation.
        co_await _facade.sessionReadDirToRemoveRecursive(sessionId, id, path, !isLocal, true);
    } catch (...) {
        // Nothing will answer a failed request: its waiting read ends with the same failure.
        if (self)
            if (auto node = self->_pendingRecursiveReads.extract(id); !node.empty())
                node.mapped().completer.fail(std::current_exception());
        throw;
    }
    co_return co_await std::move(answer);
}

QCoro::Task<FileDirectory> FileFetcher::registerReadRecursiveTask(std::int32_t id, const QString& path,
                                                                  bool isLocal) {
    if (_pendingRecursiveReads.contains(id))
        throw std::runtime_error("Failed to registerRemoveTask, already have same ReadRecursive job");
    Completer<FileDirectory> completer;
    // Path and side are stored with the completer so that tryCompleteTask can check the answer
    // against what was asked.
    _pendingRecursiveReads.emplace(id, RecursiveRead{completer, path, isLocal});
    QTimer::singleShot(_timeouts.recursiveRead, this, [this, id, completer]() mutable {
        // Comparing completers keeps an old timer from erasing a later read that reuses the same
        // id.
        if (const auto it = _pendingRecursiveReads.find(id);
            it != _pendingRecursiveReads.end() && it->second.completer.sameAs(completer))
            _pendingRecursiveReads.erase(it);
        completer.fail(std::runtime_error(kReadTimeout));
    });
    return completer.future();
}

// An error for an id with no waiting read does nothing.
void FileFetcher::tryCompleteRecursiveTaskWithError(std::int64_t id, const QString& err) {
    const auto node = _pendingRecursiveReads.extract(id);
    if (!node.empty()) node.mapped().completer.fail(failure(err));
}
