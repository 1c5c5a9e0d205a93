/*
 * Runs one pane of a file transfer session, either this machine's or the peer's, as _isLocal
 * decides. Opening, refreshing and moving back or up all pass through openDirectoryPath, which
 * numbers its reads so that only the latest one replaces _directory. onReady has to fill _options
 * first, because path handling and name checks follow the pane's own system; close saves the
 * folder and the hidden-files choice that onReady reads back. Sends are registered as jobs and
 * handed to the core without waiting, while removals go one file at a time and wait for each
 * result. Coroutines hold a QPointer to the controller, since it can be destroyed while they are
 * suspended.
 */
#include "models/file_controller.h"

#include "common/core_facts_cache.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/event_fields.h"
#include "models/ffi_model.h"
#include "models/file_dialogs.h"
#include "models/file_fetcher.h"
#include "models/file_transfer_constants.h"
#include "models/job_controller.h"
#include "models/model.h"
#include "models/path_util.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;
using namespace event_fields;

// The peer version from which the remote pane creates the empty folders of a send itself.
const QString kEmptyDirsVersion = u"1.3.3"_qs;

bool thisMachineIsWindows() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// Accepts one letter and a colon, with or without a backslash: "C:" and "C:\" match, "CD:" and
// "C:\x" do not.
bool isDriveName(const QString& name) {
    static const QRegularExpression drive(u"^[A-Za-z]:\\\\?$"_qs);
    return drive.match(name).hasMatch();
}

} // namespace

FileController::FileController(bool isLocal, Deps deps, QObject* parent)
    : QObject(parent), _isLocal(isLocal), _deps(std::move(deps)), _selectedItems(isLocal) {}

void FileController::setHomePath(const QString& home) {
    // An unchanged home emits nothing, so listeners are not woken for no reason.
    if (_options.home == home) return;
    _options.home = home;
    emit optionsChanged();
}

QString FileController::peerVersion() const {
    return _deps.parent ? _deps.parent->ffiModel().peerInfo().version : QString();
}

// With a parent the core comes from its window, otherwise from the facade given in the
// dependencies. A closed window throws, which a calling coroutine passes on as its own failure, so
// callers that prefer a quiet end test the context first, as openDirectoryPath does.
QuorvaneImpl& FileController::core() const {
    // The window and its core binding may close before the session object does.
    if (_deps.parent) {
        auto* context = _deps.parent->context();
        if (!context) throw std::runtime_error("The window is closed");
        return context->core();
    }
    return *_deps.facade;
}

// Reads, folder creation and renames draw their ids from the job controller's own counter, so they
// do not collide with the ids it gives out there.
std::int64_t FileController::nextActId() const {
    return _deps.jobController->jobID().next();
}

// The side is part of the key, so the two panes of a session keep separate values. onReady and
// close must use the same suffixes, or a saved value is not found again.
QString FileController::peerOptionKey(const char* suffix) const {
    return sideName() + u'_' + QString::fromLatin1(suffix);
}

// --- listings -----------------------------------------------------------------------------------

void FileController::markUnsafeEntries(FileDirectory& listing) const {
    if (_isLocal) return; // this machine's names are real names of its folders
    constexpr int kNamesLogged = 5;
    QStringList refused;
    int count = 0;
    for (const auto& entry : listing.entries) {
        // A drive entry passes either as a drive name such as "C:" or as an ordinary valid name;
        // other entries have only the second way. Refused entries stay in the listing and merely
        // carry the flag.
        entry->hasValidName = entry->isDrive() ? isDriveName(entry->name) ||
                                                     PathUtil::validName(entry->name, _options.isWindows)
                                               : PathUtil::validName(entry->name, _options.isWindows);
        if (entry->hasValidName) continue;
        // The count goes on past the limit while the names stop: with seven refused names the log
        // shows five, an ellipsis and the total of 7.
        if (++count <= kNamesLogged) refused << logText(entry->name);
    }
    if (count > 0)
        qvLog(u"Names from the peer that cannot be used here, in "_qs + logText(listing.path) + u": "_qs +
              QString::number(count) + u" ("_qs + refused.join(u", "_qs) +
              (count > kNamesLogged ? u", …)"_qs : u")"_qs));
}

// Returns false only when the path could not be opened or the window is closed. A read overtaken
// by a newer one returns true, so a caller that tries several paths does not go on to the next and
// disturb the newer read.
QCoro::Task<bool> FileController::openDirectoryPath(QString path, bool isBack) {
    if (_deps.parent && !_deps.parent->context()) co_return false; // the window closed
    // The folder being left is recorded before the read, so it stays in the history even if the
    // new path fails. Callers that are not moving forward pass isBack to avoid this.
    if (!isBack) pushHistory();
    // Both options are copied before the wait, so the listing is formatted by the same rules under
    // which it was requested even if they change meanwhile.
    const bool showHidden = _options.showHidden;
    const bool isWindows = _options.isWindows;
    // Turns a slash-led path into a Windows one: "/C:" becomes "C:" and then "C:\". A single "/"
    // is left alone, which goToParent relies on.
    if (isWindows && path.size() > 1 && path.startsWith(u'/')) {
        path = path.mid(1);
        if (!path.endsWith(u'\\')) path += u'\\';
    }
    // Every call takes a new number; after the wait a different value in _openSeq means that a
    // later call has started and this result is stale.
    const int token = ++_openSeq;
    QPointer<FileController> self = this;
    try {
        auto listing = co_await _deps.fileFetcher->fetchDirectory(path, _isLocal, showHidden);
        if (!self) co_return false;
        if (_openSeq != token) co_return true;
        markUnsafeEntries(listing);
        listing.format(isWindows, _sortBy);
        // The selection is matched to the new entries before the move below, which empties the
        // listing.
        _selectedItems.reconcile(listing.entries);
        _directory = std::move(listing);
        emit directoryChanged();
        co_return true;
    } catch (...) {
        if (!self || _openSeq != token) co_return true;
        qvLog(u"Failed to openDirectory "_qs + logText(path) + u": "_qs + currentExceptionLogText());
        co_return false;
    }
}

void FileController::pushHistory() {
    // Only a repeat of the last element is skipped, so going from A to B and back to A still
    // records both steps.
    if (!_history.isEmpty() && _history.last() == _directory.path) return;
    _history << _directory.path;
    emit historyChanged();
}

QCoro::Task<bool> FileController::openDirectory(QString path) {
    if (path == u".") co_return co_await refresh();
    if (path == u"..") co_return co_await goToParent();
    co_return co_await openDirectoryPath(std::move(path), false);
}

// Passes isBack because reading the same folder again is no step in the history.
QCoro::Task<bool> FileController::refresh() {
    co_return co_await openDirectoryPath(_directory.path, true);
}

void FileController::goBack() {
    // Entries equal to the current folder are skipped, as going there would look like nothing
    // happened. With the history /a, /b and /b open, /b is dropped and /a is opened. An empty
    // entry ends the search.
    while (!_history.isEmpty()) {
        const auto last = _history.takeLast();
        emit historyChanged();
        if (last.isEmpty()) return;
        if (last == _directory.path) continue;
        // The pointer and the path are passed as parameters, not captured: the lambda object dies
        // at the end of this statement, while parameters live in the coroutine's own frame.
        detach([](QPointer<FileController> self, QString path) -> QCoro::Task<> {
            if (self) co_await self->openDirectoryPath(path, true);
        }(this, last), u"goBack: "_qs);
        return;
    }
}

QCoro::Task<bool> FileController::goToParent() {
    const auto parent = PathUtil::dirname(_directory.path, _options.isWindows);
    // On Windows a path that is its own parent is a drive's root, so the step up leads to "/".
    // Elsewhere the root simply opens again.
    if (parent == _directory.path && _options.isWindows) co_return co_await openDirectoryPath(u"/"_qs, false);
    co_return co_await openDirectoryPath(parent, false);
}

void FileController::goToParentDirectory() {
    detach([](QPointer<FileController> self) -> QCoro::Task<> {
        if (self) co_await self->goToParent();
    }(this), u"goToParentDirectory: "_qs);
}

void FileController::goToHomeDirectory() {
    // The remote home is emptied before it is passed on below, so the peer is asked for an empty
    // path. An empty home is also what allows initDirAndHome to set it anew.
    if (!_isLocal) setHomePath(QString());
    detach([](QPointer<FileController> self, QString home) -> QCoro::Task<> {
        if (self) co_await self->openDirectory(home);
    }(this, _options.home), u"goToHomeDirectory: "_qs);
}

void FileController::toggleShowHidden() {
    // Changed before the refresh starts, because openDirectoryPath reads the option when it is
    // called.
    _options.showHidden = !_options.showHidden;
    emit optionsChanged();
    detach([](QPointer<FileController> self) -> QCoro::Task<> {
        if (self) co_await self->refresh();
    }(this), u"toggleShowHidden: "_qs);
}

void FileController::changeSortStyle(SortBy sortBy, bool isAscending) {
    _sortBy = sortBy;
    _sortAscending = isAscending;
    // Sorts the entries already held, without a new read; _sortBy is kept for the listings that
    // come later.
    _directory.changeSortStyle(sortBy, isAscending);
    emit sortChanged();
    emit directoryChanged();
}

// Prepares the pane in a fixed order: home, hidden files and system type first, then the first
// folder, since opening depends on all three. If no candidate opens, the whole list is tried once
// more after a pause.
QCoro::Task<> FileController::onReady() {
    QPointer<FileController> self = this;
    const auto sessionId = _deps.getSessionID();
    if (_isLocal) {
        const auto home = co_await core().mainGetHomeDir();
        if (!self) co_return;
        _options.home = home;
    }
    const auto hidden = co_await core().sessionGetPeerOption(sessionId, peerOptionKey("show_hidden"));
    if (!self) co_return;
    // Any saved text counts as yes; close writes "Y" or an empty text.
    _options.showHidden = !hidden.isEmpty();
    _options.isWindows = _isLocal ? thisMachineIsWindows()
                                  : (_deps.parent && _deps.parent->ffiModel().peerInfo().platform == u"Windows");
    emit optionsChanged();
    co_await QCoro::sleepFor(kPaneReadyPause);
    if (!self) co_return;
    const auto lastDir = co_await core().sessionGetPeerOption(sessionId, peerOptionKey("dir"));
    if (!self) co_return;
    const bool opened = co_await tryOpenReadyDirs(lastDir);
    if (!self) co_return;
    co_await QCoro::sleepFor(kPaneRetryPause);
    if (!self || opened) co_return;
    co_await tryOpenReadyDirs(lastDir);
}

// Tries the current folder, the saved one and the home in that order, leaving out duplicates, and
// stops at the first success. With no current folder, "/srv" saved and "/home/u" as home, it tries
// "/srv" and then "/home/u". An empty home is tried as well.
QCoro::Task<bool> FileController::tryOpenReadyDirs(QString lastDir) {
    QStringList candidates;
    if (!_directory.path.isEmpty()) candidates << _directory.path;
    if (!lastDir.isEmpty() && !candidates.contains(lastDir)) candidates << lastDir;
    if (!candidates.contains(_options.home)) candidates << _options.home;
    QPointer<FileController> self = this;
    for (const auto& candidate : candidates) {
        if (!self) co_return false;
        // isBack keeps these attempts out of the history.
        if (co_await openDirectoryPath(candidate, true)) co_return true;
    }
    co_return false;
}

// Handles two kinds of listing. A positive id belongs to a job and only updates its totals; any
// other listing can set the remote home, and only while none is known. Bad input is logged and
// does not reach the caller.
void FileController::initDirAndHome(const Json& event) {
    try {
        const auto value = textField(event, "value");
        if (!value) throw std::invalid_argument("\"value\" is not a text");
        auto listing = FileDirectory::fromJsonText(*value);
        const bool likely = _deps.fileFetcher->isLikelyRemoteHomeResponse(listing.path);
        // A listing that neither counts a job nor sets the home is the read's to show (and to log).
        if (listing.id <= 0 && !(_options.home.isEmpty() && likely)) return;
        // Names are checked just for a listing that may be displayed; a job's entries are only
        // added up.
        if (listing.id <= 0) markUnsafeEntries(listing);
        listing.format(_options.isWindows, _sortBy);
        if (listing.id > 0) {
            auto& jobs = *_deps.jobController;
            // A listing for a job that is no longer known is ignored.
            if (jobs.getJob(listing.id) < 0) return;
            // The peer's sizes: a negative one counts nothing, and the sum stops at the largest size.
            std::int64_t total = 0;
            // The room left is found by subtraction, because total + size would already have
            // overflowed before it could be compared. With 10 left and a size of 20, the total
            // becomes the maximum.
            for (const auto& entry : listing.entries)
                if (entry->size > 0)
                    total = entry->size > std::numeric_limits<std::int64_t>::max() - total
                                ? std::numeric_limits<std::int64_t>::max()
                                : total + entry->size;
            jobs.setJobTotals(listing.id, total, int(listing.entries.size()));
            qvLog(u"update receive details: "_qs + logText(listing.path));
            return;
        }
        if (_options.home.isEmpty() && likely) {
            _options.home = listing.path;
            qvLog(u"init remote home: "_qs + logText(listing.path));
            emit optionsChanged();
            // Zero means that no folder has been requested yet. After that the requested folder
            // decides what is shown, and this listing must not replace it.
            if (_openSeq == 0) {
                _directory = std::move(listing);
                emit directoryChanged();
            }
        }
    } catch (...) {
        qvLog(u"initDirAndHome err="_qs + currentExceptionLogText());
    }
}

// Saves the folder and the hidden-files choice, then clears the pane. Both values are read before
// the first wait, so changes during the saving do not mix into them.
QCoro::Task<> FileController::close() {
    QPointer<FileController> self = this;
    const auto sessionId = _deps.getSessionID();
    const auto dir = _directory.path;
    const auto hidden = _options.showHidden ? u"Y"_qs : QString();
    co_await core().sessionPeerOption(sessionId, peerOptionKey("dir"), dir);
    if (!self) co_return;
    co_await core().sessionPeerOption(sessionId, peerOptionKey("show_hidden"), hidden);
    if (!self) co_return;
    _directory.clear();
    _options.clear();
    emit directoryChanged();
    emit optionsChanged();
}

// --- sending ------------------------------------------------------------------------------------

std::optional<QString> FileController::refusedLocalTarget(const QString& to) const {
    // The core writes what it is told: a link planted where the item lands would take the
    // write elsewhere.
    const QFileInfo target(to);
    // True even for a link whose target does not exist, a case an existence test would miss.
    if (target.isSymLink()) return u"Not written through a link: "_qs + to;
    return std::nullopt;
}

// Logs each reason on its own but shows them together in one dialog, so a large selection does not
// open a box per item. Without dialogs the log is the only trace.
void FileController::refuse(const QStringList& reasons) {
    if (reasons.isEmpty()) return;
    for (const auto& reason : reasons)
        qvLog(u"Refused transfer: "_qs + logText(reason));
    QStringList shown;
    for (const auto& reason : reasons)
        shown << displayPeerText(reason);
    if (auto* d = dialogs()) d->showError(u"Error"_qs, shown.join(u'\n'));
}

// Checks and collects first, then registers the jobs, then starts the sends. A refused item is
// left out and reported while the others still go. The selection is copied at the start, so later
// changes to it have no effect on this send.
QCoro::Task<> FileController::sendFiles(SelectedItems& items, DirectoryData otherSideData) {
    if (items.isLocal() != _isLocal) co_return;
    const QString toPath = otherSideData.directory.path;
    const bool otherIsWindows = otherSideData.options.isWindows;
    const bool includeHidden = otherSideData.options.showHidden;
    const bool isRemote = !_isLocal;
    const QList<EntryPtr> selection = items.items().value();

    QStringList refused;
    QList<std::pair<EntryPtr, QString>> sends;
    for (const auto& entry : selection) {
        if (entry->isDrive()) continue;
        const auto to = PathUtil::childPath(toPath, entry->name, otherIsWindows);
        // The name has to fit both systems: childPath builds the target by the other side's rules,
        // and validName tests the name by this pane's own.
        if (toPath.isEmpty() || !to || !PathUtil::validName(entry->name, _options.isWindows)) {
            refused << u"Invalid file name: "_qs + entry->name;
            continue;
        }
        if (isRemote) { // the target is on this machine
            if (const auto reason = refusedLocalTarget(*to)) {
                refused << *reason;
                continue;
            }
        }
        sends.append({entry, *to});
    }
    refuse(refused);

    auto& jobs = *_deps.jobController;
    QList<std::int64_t> ids;
    // All ids exist and are registered as one batch before the first send starts, so a conflict
    // reported early already finds its batch complete.
    for (const auto& [entry, to] : sends)
        ids << jobs.addTransferJob(*entry, isRemote);
    jobs.registerTransferConflictBatch(ids);
    const auto sessionId = _deps.getSessionID();
    for (qsizetype i = 0; i < sends.size(); ++i) {
        const auto& [entry, to] = sends[i];
        qvLog(u"path: "_qs + logText(entry->path) + u", toPath: "_qs + logText(toPath) + u", to: "_qs +
              logText(to));
        // Detached, so the items start without waiting for each other and a failure is logged
        // under its own label.
        detach(core().sessionSendFiles(sessionId, std::int32_t(ids[i]), entry->path, to, 0, includeHidden,
                                              isRemote, entry->isFolder()),
               u"sendFiles: "_qs);
    }

    // A send from this machine always goes on to the empty folders. From the peer it needs version
    // 1.3.3 or later: 1.3.2 stops here, and so does a pane without a parent.
    const bool createsEmptyDirs =
        _isLocal || (_deps.parent && versionCmp(_deps.parent->context(), peerVersion(), kEmptyDirsVersion) >= 0);
    if (!createsEmptyDirs) co_return;
    QList<EntryPtr> folders;
    for (const auto& [entry, to] : sends)
        if (entry->isFolder()) folders << entry;
    co_await createEmptyDirs(folders, toPath, otherIsWindows, includeHidden);
}

// Asks for the empty folders below each sent folder and creates them on the other side. The
// arguments are taken by value because the coroutine outlives the expressions that supplied them.
QCoro::Task<> FileController::createEmptyDirs(QList<EntryPtr> entries, QString toPath, bool otherIsWindows,
                                              bool includeHidden) {
    QPointer<FileController> self = this;
    for (const auto& entry : entries) {
        if (!self) co_return;
        // Below the sent folder's own parent: a folder dropped from elsewhere is not in the listing.
        const QString rootPath = PathUtil::dirname(entry->path, _options.isWindows);
        QList<FileDirectory> emptyDirs;
        try {
            emptyDirs = co_await _deps.fileFetcher->readEmptyDirs(entry->path, _isLocal, includeHidden);
        } catch (...) {
            if (self) qvLog(u"readEmptyDirs: "_qs + currentExceptionLogText());
            co_return;
        }
        if (!self) co_return;
        QStringList refused;
        for (const auto& dir : emptyDirs) {
            // For a sent folder /a/docs the root is /a, not /a/docs, so "docs" stays in the part
            // below the root. No result means that the path cannot be used there.
            const auto mapped =
                PathUtil::getOtherSidePath(rootPath, dir.path, _options.isWindows, toPath, otherIsWindows);
            if (!mapped) {
                refused << u"Invalid folder name: "_qs + dir.path;
                continue;
            }
            // A remote pane writes to this machine, so the same link check applies here as in
            // sendFiles.
            if (!_isLocal) {
                if (const auto reason = refusedLocalTarget(*mapped)) {
                    refused << *reason;
                    continue;
                }
            }
            // The folder is made on the opposite side: a local pane passes true and thereby
            // creates it at the peer.
            co_await createDirWithRemote(*mapped, _isLocal);
            if (!self) co_return;
        }
        refuse(refused);
    }
}

// --- folders and names --------------------------------------------------------------------------

QCoro::Task<> FileController::createDirWithRemote(QString path, bool isRemote) {
    // Only starts the request. Awaiting this function does not mean that the folder exists, and a
    // failure shows up in the log alone.
    detach(core().sessionCreateDir(_deps.getSessionID(), std::int32_t(nextActId()), path, isRemote),
           u"createDir: "_qs);
    co_return;
}

QCoro::Task<> FileController::createDir(QString path) {
    // Unlike createEmptyDirs, this creates the folder on the pane's own side, hence the negation.
    co_await createDirWithRemote(std::move(path), !_isLocal);
}

// No value means that the name can be used; otherwise the text is the message to show.
std::optional<QString> FileController::checkNewFolderName(const QString& name) const {
    if (PathUtil::validName(name, _options.isWindows)) return std::nullopt;
    return u"Invalid folder name"_qs;
}

QCoro::Task<> FileController::renameAction(EntryPtr entry, bool isLocal) {
    auto* d = dialogs();
    if (!d || !entry) co_return;
    QPointer<FileController> self = this;
    // A copy of the names, taken before the dialog opens, so the check does not touch the
    // controller while the user types.
    const auto names = [this] {
        QSet<QString> out;
        for (const auto& e : _directory.entries)
            out.insert(e->name);
        return out;
    }();
    const bool isWindows = _options.isWindows;
    const QString current = entry->name;
    const bool isFile = entry->entryType > 2;
    const auto check = [names, isWindows, current, isFile](const QString& name) -> std::optional<QString> {
        // An empty or unchanged name gives no message while typing; it is treated as a cancel once
        // the dialog returns.
        if (name.isEmpty() || name == current) return std::nullopt;
        if (names.contains(name)) return u"Already exists"_qs;
        if (PathUtil::validName(name, isWindows)) return std::nullopt;
        return isFile ? u"Invalid file name"_qs : u"Invalid folder name"_qs;
    };
    const auto answer =
        co_await d->askName(u"Rename"_qs, u"Rename"_qs + u' ' + displayPeerText(current), current, check);
    if (!self || !answer || answer->isEmpty() || *answer == current) co_return;
    co_await core().sessionRenameFile(_deps.getSessionID(), std::int32_t(nextActId()), entry->path, *answer,
                                             !isLocal);
}

// --- removing -----------------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content,
                                                                  bool showCheckbox) {
    // Without dialogs nobody can agree, and no value is returned. Callers compare with true, so a
    // missing answer never deletes anything.
    auto* d = dialogs();
    if (!d) co_return std::nullopt;
    FileDialogs::OnRemember onRemember;
    if (showCheckbox) {
        onRemember = [self = QPointer<FileController>(this)](bool remember) {
            if (self) self->_removeRemember = remember;
        };
    }
    co_return co_await d->confirmRemove(std::move(title), std::move(content), std::move(onRemember));
}

// fileNum is the file's place in the list of the job; removeItem compares the number that comes
// back in the result.
void FileController::sendRemoveFile(const QString& path, int fileNum, std::int64_t jobId) {
    detach(core().sessionRemoveFile(_deps.getSessionID(), std::int32_t(jobId), path, fileNum, !_isLocal),
           u"removeFile: "_qs);
}

QCoro::Task<> FileController::sendRemoveEmptyDir(QString path, std::int64_t jobId) {
    const auto before = _history.size();
    // Steps that contain the removed path go too, so goBack does not lead into a folder that is
    // being deleted.
    _history.removeIf([&path](const QString& item) { return item.contains(path); });
    if (_history.size() != before) emit historyChanged();
    co_await core().sessionRemoveAllEmptyDirs(_deps.getSessionID(), std::int32_t(jobId), path, !_isLocal);
}

QCoro::Task<> FileController::removeAction(SelectedItems& items) {
    // Cleared at the start so that a "remember" ticked in an earlier removal does not answer for
    // this one.
    _removeRemember = false;
    if (items.isLocal() != _isLocal) {
        qvLog(u"Failed to removeFile, wrong files"_qs);
        co_return;
    }
    const auto selection = items.items().value();
    const bool itemsLocal = items.isLocal();
    QPointer<FileController> self = this;
    // One entry after the other, so that two confirmation dialogs are not open at once. The
    // listing is read again only after the last.
    for (const auto& entry : selection) {
        co_await removeEntry(entry, itemsLocal);
        if (!self) co_return;
    }
    detach([](QPointer<FileController> controller) -> QCoro::Task<> {
        if (controller) co_await controller->refresh();
    }(this), u"refresh: "_qs);
}

// Builds the list of files for one entry, asks about each and removes those confirmed. A folder is
// read recursively first; if it is empty, a single question covers it.
QCoro::Task<> FileController::removeEntry(EntryPtr entry, bool itemsLocal) {
    if (entry->isDrive()) co_return;
    QPointer<FileController> self = this;
    const bool isWindows = _options.isWindows;
    // The recursive read runs under its own id, separate from the delete job added further down.
    const auto readId = nextActId();
    QString title;
    QStringList paths;
    if (entry->isFile()) {
        title = u"Are you sure you want to delete this file?"_qs;
        paths << entry->path;
    } else {
        title = u"Not an empty directory"_qs;
        if (auto* d = dialogs()) d->showLoading(u"Waiting"_qs);
        FileDirectory tree;
        try {
            tree = co_await _deps.fileFetcher->fetchDirectoryRecursiveToRemove(std::int32_t(readId), entry->path,
                                                                               itemsLocal);
        } catch (...) {
            const auto error = currentExceptionText();
            if (!self) co_return;
            auto* d = dialogs();
            if (d) {
                // Takes down the waiting message before the error is shown; the reverse order
                // would dismiss the error.
                d->dismissAll();
                d->showError(u"Error"_qs, error);
            } else {
                qvLog(u"removeAction error msgbox failed: "_qs + logText(error));
            }
            co_return;
        }
        if (!self) co_return;
        // The file paths below are joined to this one, so it must not stay empty.
        if (tree.path.isEmpty()) tree.path = entry->path;
        if (auto* d = dialogs()) d->dismissAll();
        if (tree.entries.isEmpty()) {
            const auto jobId = _deps.jobController->addDeleteDirJob(*entry, !_isLocal, 0);
            const auto confirm =
                co_await showRemoveDialog(u"Are you sure you want to delete this empty directory?"_qs,
                                          displayPeerText(entry->name), false);
            if (!self) co_return;
            if (confirm == true)
                co_await sendRemoveEmptyDir(entry->path, jobId);
            else
                _deps.jobController->updateJobStatus(jobId, std::nullopt, JobState::done);
            co_return;
        }
        // The tree names each file by its path below the folder; none may climb out of it.
        for (const auto& item : tree.entries) {
            const auto parts = PathUtil::split(item->name, isWindows);
            // The test for an empty result is needed because all_of is true on an empty range, and
            // a name without parts would pass.
            const bool inside = !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), [isWindows](const QString& part) {
                return PathUtil::validName(part, isWindows);
            });
            if (!inside) {
                qvLog(u"Ignore unsafe name in the tree of "_qs + logText(entry->path) + u": "_qs +
                      logText(item->name));
                continue;
            }
            // The position in this list is the file number sent with each removal, so the order
            // must not change from here on.
            paths << PathUtil::join(tree.path, item->name, isWindows);
        }
    }
    const int count = int(paths.size());
    const auto jobId = entry->isFile() ? _deps.jobController->addDeleteFileJob(*entry, !_isLocal)
                                       : _deps.jobController->addDeleteDirJob(*entry, !_isLocal, count);
    for (int i = 0; i < count; ++i) {
        try {
            // The path is the peer's text: shown with its controls visible, never reordering the question.
            const QString path = displayPeerText(paths[i].trimmed());
            const QString content =
                entry->isFile()
                    ? path
                    : u"Are you sure you want to delete the file of this directory?"_qs + u"\n\n\n"_qs + path;
            // With three files the first heading ends in " (1/3)"; a single file gets no counter.
            const QString heading =
                count < 2 ? title : title + u" ("_qs + QString::number(i + 1) + u'/' + QString::number(count) + u')';
            // The remember box is offered for folders only, as a single file has no later question
            // to answer.
            const auto confirm = co_await showRemoveDialog(heading, content, !entry->isFile());
            if (!self) co_return;
            if (confirm == true) {
                co_await removeItem(paths[i], i, count, jobId, entry);
                if (!self) co_return;
            } else {
                // A refused file still moves the job's counter on to its number, without removing
                // anything.
                _deps.jobController->updateJobStatus(jobId, i);
            }
            // The remembered answer covers the rest. With five files and a yes at the second,
            // indexes 2 to 4 are removed without asking; after a no the job is closed as done.
            if (_removeRemember) {
                if (confirm == true) {
                    for (int j = i + 1; j < count; ++j) {
                        co_await removeItem(paths[j], j, count, jobId, entry);
                        if (!self) co_return;
                    }
                } else {
                    _deps.jobController->updateJobStatus(jobId, count, JobState::done);
                }
                co_return;
            }
        } catch (...) {
            // A failure on one file is logged and the loop goes on with the next.
            if (!self) co_return;
            qvLog(u"remove error: "_qs + currentExceptionLogText());
        }
    }
}

// Removes one file and waits for this job's own result; the emptied folder goes after its last file.
QCoro::Task<bool> FileController::removeItem(QString path, int index, int count, std::int64_t jobId, EntryPtr entry) {
    QPointer<FileController> self = this;
    auto& jobs = *_deps.jobController;
    sendRemoveFile(path, index, jobId);
    // Only this job's own result counts: another job's may arrive meanwhile.
    const auto result = co_await jobs.jobResultListener().start(
        [jobId](const nlohmann::ordered_json& event) { return intField(event, "id") == jobId; });
    if (!self) co_return false;
    if (textField(result, "name") == u"job_error") co_return false;
    // Numbers are compared as text: with three files the last result carries "2". If the last file
    // was refused, no such result comes and the folder stays.
    if (entry->isFolder() && textField(result, "file_num") == QString::number(count - 1))
        co_await sendRemoveEmptyDir(entry->path, jobId);
    co_return true;
}
