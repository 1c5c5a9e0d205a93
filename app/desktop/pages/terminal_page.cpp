/*
 * Ties one terminal tab to a session that several tabs of the same peer can share. The constructor
 * borrows the session, builds the model, registers it and puts the view on top; start then runs
 * from the event loop and either opens the terminal or shows a waiting prompt. The destructor
 * undoes this in a fixed order and gives the session back.
 */
#include "desktop/pages/terminal_page.h"

#include "common/widgets/session_dialogs.h"
#include "desktop/pages/terminal_view.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/terminal_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QTimer>
#include <QVBoxLayout>

TerminalPage::TerminalPage(WindowContext* context, TerminalPageArgs args, QWidget* parent)
    : QWidget(parent), _context(context), _args(std::move(args)) {
    setObjectName(u"terminalPage_"_qs + _args.tabKey);
    // Each borrow here is matched by the releaseConnection in the destructor, under the same peer
    // ID.
    auto& ffi = TerminalConnectionManager::of(context).getConnection(_args.connection);
    _ffi = &ffi;
    // The peer's session shows its dialogs over one of its pages; the next takes them over when it goes.
    if (!ffi.ffiModel().prompts()) new SessionDialogs(&ffi, this);
    _model = std::make_unique<TerminalModel>(&ffi, _args.terminalId);
    _model->onClipboardWriteBlocked = _args.onClipboardWriteBlocked;
    _model->onClipboardWriteSucceeded = _args.onClipboardWriteSucceeded;
    _model->onRestoreRequest = _args.onRestoreRequest;
    qvLog(u"[TerminalPage] Terminal model created for terminal "_qs + QString::number(_args.terminalId));
    ffi.registerTerminalModel(_args.terminalId, _model.get());
    // The model keeps this callback as a plain function, which Qt does not disconnect, so it
    // checks a weak pointer before it touches the page.
    QPointer<TerminalPage> self = this;
    _model->onClosed = [self] {
        if (self) self->onTerminalClosed();
    };

    _view = new TerminalView(_model.get(), this);
    _view->windowKeyHandler = _args.windowKeyHandler;
    _view->applyTheme(context->ui()->isDark());
    connect(context->ui(), &WindowUi::brightnessChanged, this,
            [this] { _view->applyTheme(_context->ui()->isDark()); });
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    QTimer::singleShot(0, this, &TerminalPage::start);
}

// The dialogs move while the session is still held, the model leaves the session before it is
// freed, and the borrow ends last. The view is a child widget and is deleted after this body, so
// its destructor must not use the model.
TerminalPage::~TerminalPage() {
    handDialogsOver();
    if (_ffi) _ffi->unregisterTerminalModel(_args.terminalId);
    if (_model) _model->dispose();
    _model.reset();
    if (_context) TerminalConnectionManager::of(_context).releaseConnection(_args.connection.peerId);
}

// The old dialogs are deleted before new ones are made on another page, so the two never exist
// side by side.
void TerminalPage::handDialogsOver() {
    auto* dialogs = findChild<SessionDialogs*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialogs || !_ffi) return;
    delete dialogs;
    if (!_context || !_args.tabController) return; // the window goes
    for (const auto& tab : _args.tabController->state().tabs)
        if (auto* other = qobject_cast<TerminalPage*>(tab.page.data()); other && other != this && other->_ffi == _ffi) {
            new SessionDialogs(_ffi, other);
            return;
        }
}

FFI& TerminalPage::ffi() const {
    if (!_ffi) throw std::logic_error("the terminal page has no session");
    return *_ffi;
}

void TerminalPage::start() {
    if (_started || !_context) return;
    _started = true;
    if (_args.tabController && _args.tabController->onSelected)
        _args.tabController->onSelected(_args.connection.peerId);
    auto& manager = TerminalConnectionManager::of(_context);
    const auto& peerId = _args.connection.peerId;
    // A second tab with the peer info already set opens at once; a count of 1, or a count of 2
    // before that info is there, shows the prompt instead.
    if (manager.hasConnection(peerId) && manager.getTerminalCount(peerId) > 1 && _ffi &&
        _ffi->ffiModel().peerInfo().isSet.value()) {
        detach(_model->openTerminal(), u"[TerminalModel] Error opening terminal: "_qs);
    } else if (_ffi) {
        if (auto* prompts = _ffi->ffiModel().prompts())
            prompts->showLoading(_context->ui()->tr(u"Connecting..."_qs));
    }
    requestFocus();
}

void TerminalPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestFocus();
}

// The checks run when the timer fires, not now: if another tab was selected in between, the keys
// differ and the focus stays where it is.
void TerminalPage::requestFocus() {
    QPointer<TerminalPage> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible() || self->_view->hasFocus()) return;
        const auto* tabs = self->_args.tabController.data();
        if (!tabs) return;
        const auto& state = tabs->state();
        if (state.selected < 0 || state.selected >= state.tabs.size() ||
            state.tabs[state.selected].key != self->_args.tabKey)
            return;
        self->_view->setFocus(Qt::OtherFocusReason);
    });
}

// A missing exit code counts as 0 and closes the tab, while a code of 1 keeps it.
void TerminalPage::onTerminalClosed() {
    // A shell that failed keeps its tab, so its exit line can be read; a clean exit closes it.
    if (_model->exitCode().value_or(0) != 0) return;
    if (_args.tabController) _args.tabController->closeBy(_args.tabKey);
}
