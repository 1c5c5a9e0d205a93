/*
 * Ties one session's directory reader, job table and two pane controllers together, and takes
 * overwrite questions from the session event to the core's answer. The event handlers announce the
 * event through routed and then hand it to the piece that owns the work, building the pieces if
 * this is their first use. A question enters the queue when its job is in conflict; the queue
 * attaches an earlier answer if one still applies, and overrideFileConfirm asks the page
 * otherwise. Coroutines that go on using the model after a co_await hold a QPointer to it, since
 * the page or session may go away meanwhile.
 */
#include "models/file_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "instance_registry.h"
#include "models/event_fields.h"
#include "models/file_controller.h"
#include "models/file_dialogs.h"
#include "models/file_fetcher.h"
#include "models/file_transfer_constants.h"
#include "models/job_controller.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include <stdexcept>

namespace {
using namespace event_fields;
} // namespace

// Members are destroyed in reverse order, so the pane controllers go before the job controller and
// the fetcher, whose raw pointers they were given. Keep the two controllers last.
struct FileModel::Pieces {
    std::unique_ptr<FileFetcher> fileFetcher;
    std::unique_ptr<JobController> jobController;
    std::unique_ptr<FileController> localController;
    std::unique_ptr<FileController> remoteController;
};

FileModel::FileModel(FFI* parent) : _parent(parent) {}

FileModel::~FileModel() = default;

QUuid FileModel::sessionId() const {
    // The fetcher and the controllers get their session id through this function, so a vanished
    // session reaches them as an exception and not as a null id.
    if (!_parent) throw std::runtime_error("The session is closed");
    return _parent->sessionId();
}

// Builds into a local object and stores it at the end. If a constructor throws, _pieces stays null
// and the next call starts afresh.
FileModel::Pieces& FileModel::pieces() {
    if (_pieces) return *_pieces;
    if (!_parent || !_parent->context()) throw std::runtime_error("The session is closed");
    auto* context = _parent->context();
    auto& facade = context->core();
    // Action ids come from one source per window.
    auto* jobID = context->registry().findOrNull<JobID>();
    // The first session of a window to get here creates the id source; later ones find it in the
    // registry. Its callback guards the window context and not this model, because the source is
    // not tied to one session.
    if (!jobID) {
        const QPointer<WindowContext> guard = context;
        jobID = &context->registry().put(std::make_unique<JobID>([guard]() -> QuorvaneImpl& {
            if (!guard) throw std::runtime_error("The window is closed");
            return guard->core();
        }));
    }
    const QPointer<FileModel> self = this;
    const auto getSessionID = [self] {
        if (!self) throw std::runtime_error("The session is closed");
        return self->sessionId();
    };
    auto pieces = std::make_unique<Pieces>();
    pieces->fileFetcher = std::make_unique<FileFetcher>(facade, getSessionID);
    const auto getDialogs = [self]() -> FileDialogs* { return self ? self->_dialogs.data() : nullptr; };
    pieces->jobController = std::make_unique<JobController>(facade, *jobID, getSessionID, getDialogs);
    // The callbacks below capture the heap address of Pieces, which stays the same when the
    // unique_ptr is moved into _pieces. While localController is being constructed,
    // remoteController is still null, so a FileController constructor must not ask for the other
    // side's data.
    auto* raw = pieces.get();
    FileController::Deps deps{&facade,     raw->fileFetcher.get(), raw->jobController.get(), getSessionID, {},
                              getDialogs, _parent};
    deps.getOtherSideDirectoryData = [raw] { return raw->remoteController->directoryData(); };
    pieces->localController = std::make_unique<FileController>(true, deps);
    deps.getOtherSideDirectoryData = [raw] { return raw->localController->directoryData(); };
    pieces->remoteController = std::make_unique<FileController>(false, deps);
    _pieces = std::move(pieces);
    return *_pieces;
}

FileFetcher& FileModel::fileFetcher() {
    return *pieces().fileFetcher;
}

JobController& FileModel::jobController() {
    return *pieces().jobController;
}

FileController& FileModel::localController() {
    return *pieces().localController;
}

FileController& FileModel::remoteController() {
    return *pieces().remoteController;
}

FileDialogs* FileModel::dialogs() const {
    return _dialogs.data();
}

void FileModel::setDialogs(FileDialogs* dialogs) {
    _dialogs = dialogs;
}

QCoro::Task<> FileModel::onReady() {
    QPointer<FileModel> self = this;
    // Reads still waiting from an earlier connection are failed first, before the panes start new
    // ones that would share the table with them.
    fileFetcher().beginRemoteSession();
    _evtLoop.onReady();
    co_await localController().onReady();
    if (!self) co_return;
    co_await remoteController().onReady();
}

void FileModel::receiveFileDir(const GlobalEvent& event) {
    emit routed(u"file_dir"_qs);
    const auto isLocal = textField(event, "is_local");
    // The remote pane sees the event before the waiting read is completed. An absent is_local does
    // not equal "false", so such an event skips the pane but still reaches the fetcher.
    if (isLocal == u"false") remoteController().initDirAndHome(event);
    fileFetcher().tryCompleteTask(textField(event, "value"), isLocal);
}

void FileModel::receiveEmptyDirs(const GlobalEvent& event) {
    emit routed(u"empty_dirs"_qs);
    fileFetcher().tryCompleteEmptyDirsTask(textField(event, "value"), textField(event, "is_local"));
}

void FileModel::handleJobError(const GlobalEvent& event) {
    emit routed(u"job_error"_qs);
    // A nonzero id names a tree read, while 0 stands for a listing error that names no job: "7"
    // goes to the tree read 7, "0" to the one waiting remote listing. The job controller gets the
    // event in both cases, and also when the id does not parse.
    if (const auto id = parseInt(anyText(event, "id"))) {
        const QString err = event.contains("err") ? anyText(event, "err") : u"Unknown error"_qs;
        if (*id != 0)
            fileFetcher().tryCompleteRecursiveTaskWithError(*id, err);
        else
            fileFetcher().tryCompleteRemoteTaskWithError(err);
    }
    jobController().jobError(event);
}

QCoro::Task<> FileModel::jobDone(GlobalEvent event) {
    emit routed(u"job_done"_qs);
    QPointer<FileModel> self = this;
    const bool refresh = co_await jobController().jobDone(std::move(event));
    if (self && refresh) co_await refreshAll();
}

void FileModel::jobProgress(const GlobalEvent& event) {
    emit routed(u"job_progress"_qs);
    jobController().tryUpdateJobProgress(event);
}

QCoro::Task<> FileModel::loadLastJob(GlobalEvent event) {
    emit routed(u"load_last_job"_qs);
    co_await jobController().loadLastJob(std::move(event));
}

void FileModel::updateFolderFiles(const GlobalEvent& event) {
    emit routed(u"update_folder_files"_qs);
    jobController().updateFolderFiles(event);
}

QCoro::Task<> FileModel::refreshAll() {
    if (!_parent || !_parent->context()) co_return; // the window closed
    QPointer<FileModel> self = this;
    co_await localController().refresh();
    if (!self) co_return;
    co_await remoteController().refresh();
}

QCoro::Task<> FileModel::close() {
    QPointer<FileModel> self = this;
    // The queue is closed before the dialogs are dismissed, so that ending the open question is
    // not followed by the next one. Pieces that were never built are not built just to be closed.
    _evtLoop.close();
    if (_dialogs) _dialogs->dismissAll();
    if (!_pieces) co_return;
    co_await localController().close();
    if (!self) co_return;
    co_await remoteController().close();
}

// --- overwrite questions ------------------------------------------------------------------------

void FileModel::postOverrideFileConfirm(const GlobalEvent& event) {
    emit routed(u"override_file_confirm"_qs);
    const auto id = parseInt(anyText(event, "id"));
    if (id && jobController().hasTransferConflictJob(*id)) {
        // The empty answer and false are placeholders; onPreConsume fills them in when the
        // question's turn comes, since the answer may be remembered by then.
        _evtLoop.pushEvent(FileDialogEvent{event, std::nullopt, false});
        return;
    }
    qvLog(u"Ignore stale override confirm event: "_qs + eventText(event));
}

// The choice has three states: true overwrites, false cancels the whole conflict batch, and empty
// leaves this file alone. A given overrideConfirm or skip suppresses the dialog.
QCoro::Task<> FileModel::overrideFileConfirm(GlobalEvent event, std::optional<bool> overrideConfirm, bool skip) {
    QPointer<FileModel> self = this;
    const auto id = parseInt(anyText(event, "id")).value_or(0);
    if (id == 0 || !jobController().hasTransferConflictJob(id)) {
        qvLog(u"Ignore override confirm for inactive job: "_qs + eventText(event));
        co_return;
    }
    auto choice = overrideConfirm;
    if (!choice && !skip) {
        choice = co_await showFileConfirmDialog(u"Overwrite"_qs, anyText(event, "read_path"), true,
                                                anyText(event, "is_identical") == u"true");
        if (!self) co_return;
    }
    // Checked again because the job may have ended while the dialog was open.
    if (!jobController().hasTransferConflictJob(id)) {
        qvLog(u"Ignore override confirm result for inactive job: "_qs + eventText(event));
        co_return;
    }
    // An empty optional does not equal false, so a skipped file takes the other branch, where
    // needOverride becomes false and the core is told not to overwrite.
    if (choice == false) {
        co_await jobController().cancelTransferConflictBatch(id);
        if (!self) co_return;
    } else {
        const bool needOverride = choice == true;
        // The flag is reset when a dialog is about to be shown, so for a question answered from
        // memory it still holds the last dialog's tick. With it set, an empty choice turns skip on
        // and true turns it off.
        if (_overwriteRemember) {
            jobController().rememberTransferConflictBatch(id, choice);
            _evtLoop.setSkip(!needOverride);
        }
        const auto fileNum = parseInt(anyText(event, "file_num"));
        if (!fileNum || !_parent || !_parent->context()) {
            qvLog(u"Ignore override confirm with a bad file number: "_qs + eventText(event));
            co_return;
        }
        co_await _parent->context()->core().sessionSetConfirmOverrideFile(
            sessionId(), std::int32_t(id), std::int32_t(*fileNum), needOverride, _overwriteRemember,
            anyText(event, "is_upload") == u"true");
        if (!self) co_return;
    }
    // Also reached after a cancel, so later questions of the same batch are cancelled without a
    // dialog.
    if (_overwriteRemember) _evtLoop.setOverrideConfirm(choice);
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                                  bool isIdentical) {
    // Cleared before each dialog so that a tick from an earlier question cannot carry over. With
    // no page to ask, the empty result counts as a skip.
    _overwriteRemember = false;
    if (!_dialogs) co_return std::nullopt;
    FileDialogs::OnRemember onRemember;
    if (showCheckbox) {
        onRemember = [self = QPointer<FileModel>(this)](bool remember) {
            if (self) self->_overwriteRemember = remember;
        };
    }
    co_return co_await _dialogs->confirmOverwrite(std::move(title), std::move(content), isIdentical,
                                                  std::move(onRemember));
}

// --- the queue of questions ---------------------------------------------------------------------

FileDialogEventLoop::FileDialogEventLoop(FileModel& model)
    : BaseEventLoop<FileDialogEvent>(kOverwritePollPeriod), _model(model) {}

// Decides whether an earlier answer applies to this question. With batch 4 current and answered
// true, another question of batch 4 inherits true; one of batch 5 clears the answer and is asked,
// unless the job controller remembers batch 5. Two questions without a batch compare equal and
// share the answer too.
QCoro::Task<> FileDialogEventLoop::onPreConsume(FileDialogEvent& event) {
    const auto id = parseInt(anyText(event.data, "id"));
    std::optional<int> batch;
    if (id) batch = _model.jobController().transferConflictBatchId(*id);
    const auto remembered = _model.jobController().rememberedBatchId();
    const bool isRemembered = batch && remembered == batch;
    if (!(batch == _batchId || isRemembered)) {
        _overrideConfirm.reset();
        _skip = false;
    }
    _batchId = batch;
    if (isRemembered) {
        // The job controller's memory overrides the queue's own. A remembered batch with an empty
        // answer means skip, matching what overrideFileConfirm stored.
        _overrideConfirm = _model.jobController().transferConflictRememberOverrideConfirm(batch);
        _skip = !_overrideConfirm.has_value();
    }
    event.overrideConfirm = _overrideConfirm;
    event.skip = _skip;
    const auto show = [](std::optional<bool> value) {
        return value ? (*value ? u"true"_qs : u"false"_qs) : u"null"_qs;
    };
    qvLog(u"FileDialogEventLoop: consuming<jobId: "_qs + logText(anyText(event.data, "id")) +
          u" batchId: "_qs + (_batchId ? QString::number(*_batchId) : u"null"_qs) + u" overrideConfirm: "_qs +
          show(_overrideConfirm) + u", skip: "_qs + (_skip ? u"true"_qs : u"false"_qs) + u'>');
    co_return;
}

QCoro::Task<> FileDialogEventLoop::consume(FileDialogEvent& event) {
    co_await _model.overrideFileConfirm(event.data, event.overrideConfirm, event.skip);
}

// Clears just the queue's own answer. A batch remembered by the job controller keeps its answer,
// and onPreConsume picks it up again when more questions arrive.
void FileDialogEventLoop::onEventsClear() {
    _batchId.reset();
    _overrideConfirm.reset();
    _skip = false;
}
