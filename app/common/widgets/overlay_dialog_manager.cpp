/*
 * Runs modal dialogs as coroutines over an overlay widget. show() resolves the overlay, open()
 * creates a Dialog with its DialogMask and calls the builder with a close function, and the
 * coroutine then suspends on the shared DialogCompletion. A close goes the other way: the dialog
 * leaves _dialogs, the completion stores the result and queues the waiter, the mask is hidden and
 * the back-navigation handler is removed. Deletion and resumption wait for a later event-loop
 * turn, so a close may start inside the dialog being closed. The manager also keeps the visibility
 * flag of the mobile actions bar, stored as Y or N.
 */
#include "overlay_dialog_manager.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "qv_log.h"
#include "window_ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// The top byte of a QRgb is alpha: 0x1F is 31 of 255, about 12 percent black, and 0x73 is 115 of
// 255, about 45 percent.
constexpr QRgb kMaskTintLight = 0x1F000000;
constexpr QRgb kMaskTintDark = 0x73000000;
constexpr int kLoadingWidth = 240;

// Drops the value but lets an exception from show() pass through to detach(). The task is taken by
// value, so this frame owns it while it waits.
QCoro::Task<> discardResult(QCoro::Task<QVariant> shown) {
    co_await std::move(shown);
}

} // namespace

QWidget* OverlayKeyState::state(const WindowUi* window) const {
    if (_overlay) return _overlay;
    return window ? window->root() : nullptr;
}

bool DialogCompletion::complete(const QVariant& result) {
    if (_completed) return false;
    _completed = true;
    _result = result;
    // Taking the handle out leaves _waiter empty, so the frame is resumed once. It is also empty
    // when the completion comes before the await; await_ready() then returns true and nothing
    // needs resuming.
    if (const auto waiter = std::exchange(_waiter, {})) {
        // The waiting frame stays suspended until then; the application object outlives every window.
        QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
    }
    return true;
}

Dialog::Dialog(QString tag, QObject* parent) : QObject(parent), _tag(std::move(tag)) {}

Dialog::~Dialog() {
    // An awaiting caller must not wait forever for a dialog whose manager went away.
    if (!isCompleted()) complete();
}

void Dialog::complete(const QVariant& result) {
    if (_completion->complete(result)) {
        // A slot that throws must not skip the removal of the entry below, or the mask would stay
        // over the page.
        try {
            emit completed(result);
        } catch (const std::exception& error) {
            qvLog(u"Dialog complete catch error: "_qs + currentExceptionLogText());
        } catch (...) {
            qvLog(u"Dialog complete catch error: unknown error"_qs);
        }
    }
    if (_entry) {
        // The close may come from a button inside the entry: delete it on a later turn.
        _entry->hide();
        _entry->deleteLater();
        _entry = nullptr;
    }
}

DialogMask::DialogMask(QWidget* overlay) : QWidget(overlay) {
    setObjectName(u"DialogMask"_qs);
    setGeometry(overlay->rect());
    // The mask is not in a layout of the overlay, so it watches the overlay's resize events to
    // keep covering it.
    overlay->installEventFilter(this);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 24, 40, 24);
}

QColor DialogMask::tint(Brightness brightness) {
    // fromRgba() keeps the alpha byte; the plain QColor(QRgb) constructor would ignore it and
    // paint an opaque mask.
    return QColor::fromRgba(brightness == Brightness::dark ? kMaskTintDark : kMaskTintLight);
}

void DialogMask::setContent(QWidget* content) {
    _content = content;
    content->setParent(this);
    // The cast relies on the constructor having installed a QVBoxLayout; replacing that layout
    // type means changing this line too.
    static_cast<QVBoxLayout*>(layout())->addWidget(content, 0, Qt::AlignCenter);
}

bool DialogMask::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DialogMask::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tint(MyTheme::brightnessOf(this)));
}

void DialogMask::mousePressEvent(QMouseEvent* event) {
    // An ignored press would propagate to the overlay, the mask's parent, and act on the page
    // behind the dialog.
    event->accept();
}

void DialogMask::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Releases inside the dialog that its children ignored bubble up here: they never dismiss.
    const bool insideContent = _content && _content->geometry().contains(event->position().toPoint());
    // The callback is set only for clickMaskDismiss. It may close this very dialog, which is fine
    // here because the mask is hidden now and deleted later.
    if (!insideContent && onMaskRelease) onMaskRelease();
}

OverlayDialogManager::OverlayDialogManager(WindowUi* ui, QObject* parent)
    : QObject(parent ? parent : ui), _ui(ui) {}

OverlayDialogManager::~OverlayDialogManager() = default;

QCoro::Task<QVariant> OverlayDialogManager::show(DialogBuilder builder, DialogOptions options) {
    QWidget* overlay = _overlayState.state(_ui);
    if (!overlay)
        throw std::runtime_error("[OverlayDialogManager] Failed to show dialog, _overlayState is null, call "
                                 "[setOverlayState] first");
    // The shared pointer lives in the coroutine frame because the Awaiter holds only a plain
    // pointer, and the Dialog may be deleted before the queued resume reads the result.
    const std::shared_ptr<DialogCompletion> completion = open(overlay, builder, options)->completion();
    co_return co_await DialogCompletion::Awaiter{completion.get()};
}

void OverlayDialogManager::showDetached(DialogBuilder builder, DialogOptions options) {
    detach(discardResult(show(std::move(builder), std::move(options))),
           QString()); // the error names the manager
}

Dialog* OverlayDialogManager::open(QWidget* overlay, const DialogBuilder& builder,
                                   const DialogOptions& options) {
    const QString tag = options.tag.isEmpty() ? nextTag() : options.tag;
    // As a child of the manager, the dialog is destroyed with it, and its destructor then
    // completes the waiting caller.
    auto dialog = new Dialog(tag, this);
    _dialogs.emplace_back(dialog);

    QPointer<Dialog> guard = dialog;
    QPointer<OverlayDialogManager> self = this;
    // The dialog is forgotten before it completes, so a slot on completed() that asks existing()
    // or tags() no longer finds it. The guards make a call after the dialog's deletion do nothing,
    // and a second call before it keeps the first result.
    DialogClose close = [self, guard](const QVariant& result) {
        if (!guard) return;
        if (self) self->forget(guard);
        guard->complete(result);
        if (self) self->_ui->backNavigation.remove(guard->tag(), guard);
        guard->deleteLater();
    };

    auto mask = new DialogMask(overlay);
    // Set before the builder runs, so a close called from within the builder finds the entry.
    dialog->setEntry(mask);
    if (options.clickMaskDismiss) mask->onMaskRelease = [close] { close({}); };
    QWidget* content = builder(close, overlay);
    if (content && !dialog->isCompleted()) mask->setContent(content);
    mask->raise();
    mask->show();
    if (content) content->setFocus();

    const bool backDismiss = options.backDismiss;
    // The dialog is registered beside the tag because two shown dialogs may share a tag; close
    // passes the same pair to remove just its own handler.
    _ui->backNavigation.add(
        tag,
        [close, backDismiss] {
            if (backDismiss) close({});
            return true;
        },
        dialog);
    return dialog;
}

void OverlayDialogManager::forget(Dialog* dialog) {
    // Matches by pointer, not by tag, and also drops entries whose dialog has been deleted.
    std::erase_if(_dialogs, [dialog](const QPointer<Dialog>& shown) { return !shown || shown == dialog; });
}

void OverlayDialogManager::dismissByTag(const QString& tag) {
    // Works on a copy, since forget() erases from _dialogs and a completed() slot may change it as
    // well. With tags a, b, a, dismissing a closes the first and third and leaves b.
    std::vector<QPointer<Dialog>> closing;
    for (const auto& dialog : _dialogs)
        if (dialog && dialog->tag() == tag) closing.push_back(dialog);
    for (const auto& dialog : closing) {
        if (!dialog) continue;
        forget(dialog);
        dialog->complete();
        dialog->deleteLater();
    }
    _ui->backNavigation.remove(tag);
}

void OverlayDialogManager::dismissAll() {
    // Emptying the list first means a dialog opened by a completed() slot goes into the fresh list
    // and is not closed by this loop.
    const auto closing = std::exchange(_dialogs, {});
    for (const auto& dialog : closing) {
        if (!dialog) continue;
        dialog->complete();
        _ui->backNavigation.remove(dialog->tag(), dialog);
        dialog->deleteLater();
    }
}

bool OverlayDialogManager::existing(const QString& tag) const {
    return std::any_of(_dialogs.begin(), _dialogs.end(),
                       [&tag](const QPointer<Dialog>& dialog) { return dialog && dialog->tag() == tag; });
}

QStringList OverlayDialogManager::tags() const {
    QStringList tags;
    for (const auto& dialog : _dialogs)
        if (dialog) tags << dialog->tag();
    return tags;
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> onCancel) {
    const QString tag = nextTag();
    QPointer<OverlayDialogManager> self = this;
    // Shared by the button and the alert's onCancel. dismissAll() closes this box too, so the
    // builder has no use for its close argument.
    auto cancel = [self, onCancel] {
        if (self) self->dismissAll();
        if (onCancel) onCancel();
    };
    auto builder = [ui = _ui, text, cancel](DialogClose, QWidget*) -> QWidget* {
        auto column = new QWidget;
        column->setMaximumWidth(kLoadingWidth);
        auto layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addSpacing(30);
        auto progress = new BusyIndicator;
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        layout->addSpacing(20);
        auto label = new QLabel(ui->tr(text));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(15);
        label->setFont(font);
        layout->addWidget(label);
        layout->addSpacing(20);
        layout->addWidget(dialogButton(ui, u"Cancel"_qs, cancel), 0, Qt::AlignHCenter);

        CustomAlertDialog::Params params;
        params.content = column;
        params.onCancel = cancel;
        return new CustomAlertDialog(std::move(params));
    };
    // Neither back navigation nor a mask release closes the box. A QCoro task starts at once, so
    // the dialog is already listed under the tag when it is returned.
    showDetached(builder, DialogOptions{tag, false, false});
    return tag;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store) {
    // Stored before the equality check, so the option is written even when the visibility does not
    // change.
    if (store)
        _ui->setLocalFrontendOption(QString::fromLatin1(kShowMobileActionsOption),
                                    visible ? u"Y"_qs : u"N"_qs);
    if (_mobileActionsVisible == visible) return;
    _mobileActionsVisible = visible;
    emit mobileActionsOverlayVisibleChanged(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible() {
    // Anything but N counts as visible, including an option that was not set. The value comes from
    // storage, so it is not written back.
    const bool visible = _ui->localFrontendOption(QString::fromLatin1(kShowMobileActionsOption)) != u"N"_qs;
    setMobileActionsOverlayVisible(visible, false);
}

void OverlayDialogManager::hideMobileActionsOverlay(bool /*store*/) {
    // The bar is drawn by the session pages; the manager has nothing of its own to hide.
}
