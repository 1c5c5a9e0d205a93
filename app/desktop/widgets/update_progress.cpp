/*
 * Carries an in-app update from the release page's address to the install box. handleUpdate asks
 * the core for the file name and shows a dialog whose UpdateProgress view listens for the core's
 * event and then requests the download. The event brings an id and starts a timer; each tick reads
 * the download's data into _state, whose outcome moves the bar, opens the install box or opens the
 * error dialog. The Cancel button and the view share the id and a stop callback through shared
 * wrappers, so neither depends on the other still being there.
 */
#include "desktop/widgets/update_progress.h"

#include "common/core_facts_cache.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "detach.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

namespace {

const QString kEventName = u"download-new-version"_qs;
const QString kDownloadDialogTag = u"update-download"_qs;
const QString kErrorType = u"custom-nocancel-nook-hasclose"_qs;
constexpr auto kDownloaderGone = u"error:Downloader not found";

// A window without a registered FFI gives a null id to its message boxes.
QUuid windowSessionId(WindowContext* context) {
    auto* ffi = context->registry().findOrNull<FFI>();
    return ffi ? ffi->sessionId() : QUuid();
}

QLabel* titleLabel(const QString& text) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(21);
    label->setFont(font);
    return label;
}

// "Cancel" of the download dialog: stop polling, ask the core to cancel, wait for the downloader
// to go (at most cancelPolls times), then close the dialog in any case.
QCoro::Task<> cancelDownload(QPointer<WindowContext> context, SharedWrapper<QString> downloadId,
                             SharedWrapper<std::function<void()>> onCanceled, DialogClose close) {
    // Polling stops before the core is asked, so no later tick can read the cancelled download and
    // open the error dialog.
    if (onCanceled->value) onCanceled->value();
    if (!context) co_return;
    // Copied, because the flow lives in the window's registry and the window may be gone after any
    // await below.
    const UpdateTimings timings = updateFlow(context).timings;
    // Still empty if Cancel came before the core's event delivered an id.
    const QString id = downloadId->value;
    try {
        co_await context->platformFFI().bind().mainSetCommon(u"cancel-downloader"_qs, id);
        // Each round waits before it asks, so the waits alone add up to at most cancelPolls times
        // cancelPoll. Running out of rounds is not treated as an error.
        for (int i = 0; i < timings.cancelPolls && context; ++i) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(timings.cancelPoll);
            co_await wait;
            // The window may have closed during the wait; the loop condition makes the same check
            // after the second await.
            if (!context) co_return;
            const QString answer = co_await context->platformFFI().bind().mainGetCommon(u"download-data-"_qs + id);
            if (answer == kDownloaderGone) break;
        }
    } catch (...) {
        // A failed request is only logged, so that the dialog still closes below.
        qvLog(u"cancel download: "_qs + currentExceptionLogText());
    }
    if (context) close({});
}

} // namespace

// Creates the flow on first use and hands out the same object afterwards, which is how successive
// progress views learn which of them is current.
UpdateFlow& updateFlow(WindowContext* context) {
    auto& registry = context->registry();
    if (auto* flow = registry.findOrNull<UpdateFlow>()) return *flow;
    return registry.put(std::make_unique<UpdateFlow>(), {}, true);
}

void handleUpdate(WindowContext* context, const QString& updateUrl) {
    if (!context) return;
    auto* ui = context->ui();
    auto* dialogs = ui->dialogManager();
    QString downloadUrl = updateDownloadFolder(updateUrl);
    // Read from the folder address, so this has to happen before the file name is appended to
    // downloadUrl.
    const QString version = updateVersion(downloadUrl);
    QString fileName;
    try {
        fileName = context->platformFFI().bind().mainGetCommonSync(u"download-file-"_qs + version);
    } catch (...) {
        // An exception takes the same "error:" form as the core's own failure answers, so one
        // branch handles both.
        fileName = u"error:"_qs + currentExceptionText();
    }
    if (fileName.startsWith(u"error:"_qs)) {
        qvLog(u"download-file: "_qs + logText(fileName));
        // mid(6) drops the six characters of "error:" and leaves the message.
        msgBox(windowSessionId(context), kErrorType, u"Error"_qs, fileName.mid(6), updateUrl, dialogs);
        return;
    }
    downloadUrl += u"/"_qs + fileName;
    auto downloadId = std::make_shared<SimpleWrapper<QString>>();
    auto onCanceled = std::make_shared<SimpleWrapper<std::function<void()>>>();
    // Does nothing until the view's constructor installs its own stop callback.
    onCanceled->value = [] {};

    // Has to precede showDetached, or the new dialog would be dismissed with the others.
    dialogs->dismissAll();
    const QString title = ui->tr(u"Downloading {"_qs + appName(context) + u"}"_qs);
    QPointer<WindowContext> guard = context;
    auto builder = [guard, ui, title, updateUrl, downloadUrl, downloadId, onCanceled](DialogClose close,
                                                                                       QWidget*) -> QWidget* {
        CustomAlertDialog::Params params;
        params.title = titleLabel(title);
        params.content = new UpdateProgress(guard, updateUrl, downloadUrl, downloadId, onCanceled);
        params.maxWidth = 500;
        auto cancel = dialogButton(ui, u"Cancel"_qs, {}, {.isOutline = true});
        cancel->setObjectName(u"cancelDownload"_qs);
        QPointer<QPushButton> button = cancel;
        const auto press = [guard, downloadId, onCanceled, close, button] {
            // Both the button and the dialog's own cancel arrive here. A disabled button means a
            // cancel is already running, a null one that the dialog is gone.
            if (!button || !button->isEnabled()) return;
            button->setEnabled(false); // one cancel per dialog
            detach(cancelDownload(guard, downloadId, onCanceled, close), u"cancel download: "_qs);
        };
        // Connected by hand because the handler needs the button itself, which exists only once
        // dialogButton has returned.
        QObject::connect(cancel, &QPushButton::clicked, cancel, press);
        cancel->setEnabled(true);
        params.actions = {cancel};
        params.onCancel = press;
        return new CustomAlertDialog(std::move(params));
    };
    dialogs->showDetached(builder, DialogOptions{kDownloadDialogTag});
}

UpdateProgress::UpdateProgress(WindowContext* context, QString updateUrl, QString downloadUrl,
                               SharedWrapper<QString> downloadId, SharedWrapper<std::function<void()>> onCanceled,
                               QWidget* parent)
    : QWidget(parent), _context(context), _updateUrl(std::move(updateUrl)), _downloadUrl(std::move(downloadUrl)),
      _downloadId(std::move(downloadId)), _onCanceled(std::move(onCanceled)) {
    setObjectName(u"UpdateProgress"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    _bar = new QProgressBar;
    _bar->setObjectName(u"updateProgressBar"_qs);
    _bar->setRange(0, 1000);
    _bar->setValue(0);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(8);
    _bar->setMinimumWidth(360);
    layout->addWidget(_bar);
    // Without a window the widget is just an idle bar: nothing is registered or requested.
    if (!_context) return;

    // The callbacks below can outlive this view, since the wrapper is shared with the dialog's
    // cancel handler, so they check a guarded pointer instead of capturing `this`.
    QPointer<UpdateProgress> self = this;
    _onCanceled->value = [self] {
        if (self) self->cancelQueryTimer();
    };
    // Claims the flow before the handler is registered, so that the destructor of an older view no
    // longer matches and leaves the new handler in place.
    updateFlow(_context).currentProgress = this;
    // Registered before the download is requested, so that the answering event cannot arrive
    // unheard.
    _context->platformFFI().registerEventHandler(
        kEventName, kEventName,
        [self](const GlobalEvent& event) {
            if (self) self->handleDownloadNewVersion(event);
        },
        true);
    detach(_context->platformFFI().bind().mainSetCommon(kEventName, _downloadUrl), u"download-new-version: "_qs);
}

UpdateProgress::~UpdateProgress() {
    cancelQueryTimer();
    // A retry may already show the next view: only the current one takes the handler away.
    if (_context && updateFlow(_context).currentProgress == this) {
        _context->platformFFI().unregisterEventHandler(kEventName, kEventName);
        updateFlow(_context).currentProgress = nullptr;
    }
}

// An event with an "id" means the download has begun and polling can start. Any other event is a
// failure: a text under "error" is passed on as it is, anything else as the event's whole JSON.
void UpdateProgress::handleDownloadNewVersion(const GlobalEvent& event) {
    if (const auto id = event.find("id"); id != event.end()) {
        // An id that is not a text keeps its JSON form: the number 42 becomes "42".
        _downloadId->value = QString::fromStdString(id->is_string() ? id->get<std::string>() : id->dump());
        // A second id event replaces the timer instead of leaving two running.
        cancelQueryTimer();
        _queryTimer = new QTimer(this);
        connect(_queryTimer, &QTimer::timeout, this, &UpdateProgress::updateDownloadData);
        // Falls back to the default interval when the window is gone; the tick itself then returns
        // at once.
        _queryTimer->start(_context ? updateFlow(_context).timings.poll : UpdateTimings{}.poll);
        return;
    }
    const auto error = event.find("error");
    if (error != event.end() && error->is_string())
        onError(QString::fromStdString(error->get<std::string>()));
    else
        onError(QString::fromStdString(event.dump()));
}

// Can be called repeatedly. The null pointer left behind is what isPolling() and the tick check.
void UpdateProgress::cancelQueryTimer() {
    if (!_queryTimer) return;
    _queryTimer->stop();
    // Deleted later, not at once, because this can run inside the timer's own timeout signal, by
    // way of updateDownloadData.
    _queryTimer->deleteLater();
    _queryTimer = nullptr;
}

// One tick: reads the download's data synchronously, lets _state judge it and acts on the outcome.
// Only the progress outcome leaves the timer running.
void UpdateProgress::updateDownloadData() {
    if (!_context || !_queryTimer) return;
    QString answer;
    try {
        answer = _context->platformFFI().bind().mainGetCommonSync(u"download-data-"_qs + _downloadId->value);
    } catch (...) {
        // A read that throws is handed to _state as an "error:" answer, so the state decides
        // whether it ends the download.
        answer = u"error:"_qs + currentExceptionText();
    }
    const auto step = _state.take(answer);
    // A read failure is logged whatever the outcome; it does not stop the polling by itself.
    if (!step.readFailure.isEmpty())
        qvLog(u"Failed to get download data "_qs + logText(_downloadUrl) + u", error "_qs +
              logText(step.readFailure));
    switch (step.outcome) {
    case UpdateDownloadState::Outcome::failed:
        // With a known size and every byte in, the downloader is removed before the error is
        // shown: 1000 of 1000 bytes does this, while 400 of 1000 or an unknown size goes straight
        // to onError.
        if (_state.totalSize() && _state.downloadedSize() >= *_state.totalSize()) {
            cancelQueryTimer();
            detach(_context->platformFFI().bind().mainSetCommon(u"remove-downloader"_qs, _downloadId->value),
                   u"remove-downloader: "_qs);
        }
        onError(step.error);
        return;
    case UpdateDownloadState::Outcome::complete:
        // Stops the ticks before the downloader is removed, so none of them asks for one that is
        // gone.
        cancelQueryTimer();
        detach(_context->platformFFI().bind().mainSetCommon(u"remove-downloader"_qs, _downloadId->value),
               u"remove-downloader: "_qs);
        showProgress();
        // Comes last, because the box dismisses the dialog that holds this view.
        updateMsgBox();
        return;
    case UpdateDownloadState::Outcome::progress:
        showProgress();
        return;
    }
}

void UpdateProgress::showProgress() {
    // The bar has 1000 steps and the product is cut, not rounded: a fraction of 0.4567 sets 456.
    _bar->setValue(int(_state.fraction() * _bar->maximum()));
}

void UpdateProgress::updateMsgBox() {
    // The submit handler runs after this view has been dismissed, so it gets copies and a guarded
    // window pointer, never `this`.
    QPointer<WindowContext> context = _context;
    const QString name = appName(_context);
    const QString downloadUrl = _downloadUrl;
    MsgBoxOptions options;
    options.submitTimeout = updateFlow(_context).timings.confirmSeconds;
    options.onSubmit = [context, downloadUrl] {
        if (!context) return;
        qvLog(u"Downloaded, update to new version now"_qs);
        detach(context->platformFFI().bind().mainSetCommon(u"update-me"_qs, downloadUrl), u"update-me: "_qs);
    };
    // Dismisses every dialog first, this view's one included.
    msgBox(windowSessionId(_context), u"custom-nocancel"_qs, u"{"_qs + name + u"} Update"_qs,
           u"{"_qs + name + u"}-to-update-tip"_qs, QString(), _context->ui()->dialogManager(), std::move(options));
}

void UpdateProgress::onError(const QString& error) {
    // Done even when the window is gone, so that one failure is not reported again by the next
    // tick.
    cancelQueryTimer();
    qvLog(u"Download"_qs + u" new version error: "_qs + logText(error));
    if (!_context) return;
    QPointer<WindowContext> context = _context;
    auto* ui = _context->ui();
    auto* dialogs = ui->dialogManager();
    // Everything needed later is copied before dismissAll takes away the dialog holding this view;
    // the code after it touches no member.
    const QString updateUrl = _updateUrl;
    dialogs->dismissAll();
    auto builder = [context, ui, updateUrl](DialogClose, QWidget*) -> QWidget* {
        const auto dismiss = [context] {
            if (context) context->ui()->dialogManager()->dismissAll();
        };
        CustomAlertDialog::Params params;
        // The dialog shows a fixed tip; the actual error text goes only to the log.
        params.content = msgboxContent(ui, kErrorType, u"Error"_qs, u"download-new-version-failed-tip"_qs);
        auto download = dialogButton(ui, u"Download"_qs, [context, updateUrl, dismiss] {
            if (context) context->ui()->openLink(updateUrl);
            dismiss();
        });
        download->setObjectName(u"updateDownloadLink"_qs);
        auto retry = dialogButton(ui, u"Retry"_qs, [context, updateUrl, dismiss] {
            dismiss();
            // After the dismissal has taken the old view away.
            if (context) QTimer::singleShot(0, context, [context, updateUrl] { handleUpdate(context, updateUrl); });
        });
        retry->setObjectName(u"updateRetry"_qs);
        auto close = dialogButton(ui, u"Close"_qs, dismiss);
        close->setObjectName(u"updateClose"_qs);
        params.actions = {download, retry, close};
        params.onCancel = dismiss;
        return new CustomAlertDialog(std::move(params));
    };
    dialogs->showDetached(builder, DialogOptions{kErrorType + u"-Error-Error"_qs});
}
