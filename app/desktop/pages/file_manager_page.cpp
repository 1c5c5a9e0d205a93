/*
 * Runs one file-transfer session with a peer and shows it as two panes and a job list. The
 * constructor sets up the dialogs, starts the session and then builds the panes on the file
 * model's controllers, an order that matters because each step uses the one before. The page owns
 * the session until its destructor, which hands it to a detached coroutine that finishes closing
 * it. Dropped files are turned into entries and sent by the local controller to the remote pane's
 * folder.
 */
#include "desktop/pages/file_manager_page.h"

#include "common/widgets/connection_note_dialog.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/session_dialogs.h"
#include "desktop/pages/file_transfer_dialogs.h"
#include "desktop/widgets/files/file_job_list.h"
#include "desktop/widgets/files/file_manager_view.h"
#include "detach.h"
#include "models/ffi_model.h"
#include "models/file_controller.h"
#include "models/file_model.h"
#include "models/job_controller.h"
#include "models/peer_info.h"
#include "qv_log.h"
#include "utils/wakelock_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>

FileManagerPage::FileManagerPage(WindowContext* context, FileManagerPageArgs args, QWidget* parent)
    : QWidget(parent), _context(context), _args(std::move(args)), _ffi(std::make_unique<FFI>(context)) {
    setObjectName(u"fileManagerPage_"_qs + _args.id);
    // The session's dialogs (questions, messages) are drawn over this page.
    auto* sessionDialogs = new SessionDialogs(_ffi.get(), this);
    // Both dialog objects are children of this page and die with it, which is why the destructor
    // takes them away from the file model.
    _dialogs = new FileTransferDialogs(sessionDialogs->dialogManager(), this);
    auto& files = _ffi->fileModel();
    files.setDialogs(_dialogs);

    // Started first: the panes ask the core about the session as they are built.
    start();
    // The panes and the job list share the width 3 : 3 : 2, so of 800 pixels about 300, 300 and
    // 200.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _local = new FileManagerView(context, _ffi.get(), &files.localController(), this);
    _remote = new FileManagerView(context, _ffi.get(), &files.remoteController(), this);
    _remote->setAcceptDrops(true);
    connect(_remote, &FileManagerView::filesDropped, this,
            [this](const QStringList& paths) { handleDragDone(paths, false); });
    _jobs = new FileJobList(context, &files.jobController(), this);
    row->addWidget(_local, 3);
    row->addWidget(_remote, 3);
    row->addWidget(_jobs, 2);

    // The job list is drawn again when the application comes back to the front.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, _jobs, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) _jobs->sync();
    });
    connect(&_ffi->ffiModel().peerInfo().isSet, &ObservableBase::changed, this, [this] {
        // The arrival of the peer's information ends the "Connecting..." dialog. The tag is
        // cleared in the same step, so later changes find it empty and dismiss nothing.
        if (_ffi->ffiModel().peerInfo().isSet.value() && !_loadingTag.isEmpty() && _dialogs->dialogManager())
            _dialogs->dialogManager()->dismissByTag(std::exchange(_loadingTag, QString()));
    });
}

// A failed start is logged and the function returns early: no "Connecting..." dialog is shown and
// the display is not kept awake, but the constructor still goes on to build the panes.
void FileManagerPage::start() {
    SessionStartOptions options;
    options.isFileTransfer = true;
    options.password = _args.password.value_or(QString());
    options.isSharedPassword = _args.isSharedPassword;
    options.forceRelay = _args.forceRelay;
    options.connToken = _args.connToken;
    try {
        _ffi->start(_args.id, options);
    } catch (...) {
        qvLog(u"Failed to start the file transfer with "_qs + logText(_args.id) + u": "_qs +
              currentExceptionLogText());
        return;
    }
    if (auto* manager = _dialogs->dialogManager(); manager && _context && _context->ui()) {
        _loadingTag = manager->showLoading(_context->ui()->tr(u"Connecting..."_qs),
                                           [ui = QPointer<WindowUi>(_context->ui()), peerId = _args.id] {
                                               // The callback given to the loading dialog closes
                                               // the connection to this peer. It holds the peer's
                                               // id and a guarded pointer rather than the page,
                                               // which may be gone by then.
                                               if (ui) ui->closeConnection(peerId);
                                           });
    }
    // The display stays awake while the page (and with it its transfers) lives.
    if (_context) WakelockManager::of(_context).enable(wakelockKey());
    qvLog(u"File manager page init success with id "_qs + logText(_args.id));
}

// The object's address keeps two live pages for the same peer apart, so closing one does not
// release the other's lock. The key is computed anew for enable and disable, so it must depend on
// nothing that changes in between.
QString FileManagerPage::wakelockKey() const {
    return u"file_manager_page_"_qs + _args.id + u'_' + QString::number(quintptr(this), 16);
}

int FileManagerPage::runningTransfers() const {
    const auto& table = _ffi->fileModel().jobController().jobTable();
    // Jobs of another type, and transfers that are not in progress, are left out.
    return int(std::count_if(table.begin(), table.end(), [](const JobProgress& job) {
        return job.type == JobType::transfer && job.state == JobState::inProgress;
    }));
}

QCoro::Task<bool> FileManagerPage::closeNoteCancelled() {
    auto* ui = _context ? _context->ui() : nullptr;
    // Without a window or a core binding there is nobody to ask, and false lets the close go on.
    if (!ui || !_context->platformFFI().hasBind()) co_return false;
    QPointer<FFI> ffi = _ffi.get();
    co_return co_await showConnEndAuditDialogCloseCanceled(ffi, ui->dialogManager(), std::nullopt,
                                                           ffi->ffiModel().timings.auditNoteTimeout);
}

FileManagerPage::~FileManagerPage() {
    if (_context) WakelockManager::of(_context).disable(wakelockKey());
    // The session outlives the page until its panes stored their folders and it closed.
    _ffi->fileModel().setDialogs(nullptr);
    // As a parameter, the session lives in the coroutine's frame until the close is done, while
    // _ffi is empty from here on.
    detach([](std::unique_ptr<FFI> ffi) -> QCoro::Task<> {
        try {
            // The file model closes first, while the session is still open. An exception is caught
            // here so that the session itself is closed all the same.
            co_await ffi->fileModel().close();
        } catch (...) {
            qvLog(u"Failed to store the file transfer's folders: "_qs + currentExceptionLogText());
        }
        if (ffi->context()) co_await ffi->close(); // a closed window took its core binding with it
    }(std::move(_ffi)),
           u"close file transfer: "_qs);
}

// isLocal tells which pane received the drop; a drop on the local one does nothing.
void FileManagerPage::handleDragDone(const QStringList& paths, bool isLocal) {
    if (isLocal) return;
    auto& local = _ffi->fileModel().localController();
    SelectedItems items(true);
    for (const auto& path : paths) {
        const QFileInfo info(path);
        // Sending starts after the loop, so one missing path cancels the whole drop: with three
        // paths and the second missing, not even the first is sent.
        if (!info.exists()) {
            qvLog(u"Failed to read the dropped file "_qs + logText(path));
            return;
        }
        auto entry = std::make_shared<Entry>();
        entry->path = path;
        entry->name = info.fileName();
        // A folder is sent as a folder, whose size the transfer reports.
        entry->entryType = info.isDir() ? 0 : 4;
        entry->size = info.isDir() ? 0 : info.size();
        items.items().append(entry);
    }
    auto& remote = _ffi->fileModel().remoteController();
    detach(local.sendFiles(items, remote.directoryData()), u"drop: "_qs);
}
