/*
 * Builds one pane of a two-sided file browser and turns clicks, typing and drops into calls on its
 * FileController. The controller holds the directory, the sort order and the selection; the pane
 * refreshes its breadcrumbs and buttons from the controller's change signals and keeps only its
 * location mode and type-ahead buffer itself. Work that has to wait runs in detached coroutines,
 * which hold QPointers and test them again after a wait before touching the pane or controller.
 * The list is built last, and the event filter stays passive until it exists.
 */
#include "desktop/widgets/files/file_manager_view.h"

#include "common/core_facts_cache.h"
#include "common/my_theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/images.h"
#include "desktop/widgets/files/file_bread_crumb_bar.h"
#include "desktop/widgets/files/file_list_header.h"
#include "desktop/widgets/files/file_list_model.h"
#include "desktop/widgets/files/file_list_view.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/file_controller.h"
#include "models/file_dialogs.h"
#include "models/file_fetcher.h"
#include "models/model.h"
#include "models/path_util.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kTitleSquare = 50;
// The lowest peer version for which showContextMenu offers renaming.
const QString kRenameVersion = u"1.3.0"_qs;

// The square less its layout margins of 8 on both sides: 50 - 16 = 34.
constexpr int kTitleIcon = kTitleSquare - 16;

} // namespace

// The controller must not be null, as it is used from the first line on. The context and ffi may
// be: texts then stay untranslated and the title keeps its spinner.
FileManagerView::FileManagerView(WindowContext* context, FFI* ffi, FileController* controller, QWidget* parent)
    : QWidget(parent), _context(context), _ffi(ffi), _controller(controller) {
    setObjectName(controller->isLocal() ? u"localPane"_qs : u"remotePane"_qs);
    _model = new FileListModel(controller, [this](const QString& text) { return tr(text); }, this);
    _model->setIconColor(iconColor());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(buildTitle());
    column->addSpacing(15);
    column->addWidget(buildNavigation());
    column->addSpacing(8);
    column->addWidget(buildActions());

    _header = new FileListHeader([this](const QString& text) { return tr(text); }, iconColor(), this);
    column->addWidget(_header);
    _list = new FileListView(this);
    _list->setModel(_model);
    // Mouse enter events over the rows go to the scroll area's viewport, not to the view, so the
    // filter has to sit there.
    _list->viewport()->installEventFilter(this);
    column->addWidget(_list, 1);
    // Typed letters jump to the next name that starts with them.
    new ListSearchActionListener(
        _list, &_listSearchBuffer, [this](const QString& text) { searchFor(text); },
        [this](const QString& text) { searchNext(text); });

    connect(_header, &FileListHeader::sortRequested, this, [this](SortBy key, bool ascending) {
        _controller->changeSortStyle(key, ascending);
        _header->showSort(key, ascending);
    });
    connect(_header, &FileListHeader::widthsChanged, this, &FileManagerView::applyColumnWidths);
    // The clicked signal carries no modifiers, so Ctrl and Shift are read from the application's
    // state at that moment.
    connect(_list, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { onRowClicked(index.row(), QApplication::keyboardModifiers()); });
    // The first click of a double click has already selected the row through onRowClicked; openRow
    // clears that selection again.
    connect(_list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(_list, &QTreeView::customContextMenuRequested, this, &FileManagerView::showContextMenu);
    // The field is refreshed only while it shows the path. In search mode it holds the search
    // text, which a change of directory must not overwrite.
    connect(controller, &FileController::directoryChanged, this, [this] {
        rebuildBread();
        _breadBar->scrollToEndLater();
        if (_locationStatus == LocationStatus::pathLocation) _pathField->setText(_controller->directory().path);
    });
    connect(&controller->selectedItems().items(), &ObservableBase::changed, this, &FileManagerView::updateActions);
    // The signals above report later changes only, so the state the controller already has is
    // applied once by hand.
    rebuildBread();
    updateActions();
}

QTreeView* FileManagerView::list() const {
    return _list;
}

FileController* FileManagerView::controller() const {
    return _controller.data();
}

// Without a context or its UI the key itself is returned, so labels show the English text written
// in this code.
QString FileManagerView::tr(const QString& text) const {
    auto* ui = _context ? _context->ui() : nullptr;
    return ui ? ui->tr(text) : text;
}

QColor FileManagerView::iconColor() const {
    return TabbarTheme::of(this).idleIcon;
}

QIcon FileManagerView::themedIcon(const QString& name) const {
    return IconProvider::icon(name, iconColor());
}

// The untranslated tooltip serves as object name, so a button can be found by the same name in any
// language. The accessible name takes the translated one, since the button has no text. The pane
// is only the first parent: adding the button to a row's layout moves it there.
QToolButton* FileManagerView::tool(const QString& tooltip, QIcon icon, std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setObjectName(tooltip);
    button->setToolTip(tr(tooltip));
    button->setAccessibleName(button->toolTip());
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setIconSize({20, 20});
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

QWidget* FileManagerView::buildTitle() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* square = new QWidget(row);
    square->setFixedSize(kTitleSquare, kTitleSquare);
    square->setStyleSheet(u"background: #0071FF; border-radius: 8px;"_qs);
    auto* squareLayout = new QVBoxLayout(square);
    squareLayout->setContentsMargins(8, 8, 8, 8);
    // A spinner until the side's platform is known.
    _titleSpinner = new BusyIndicator(square);
    _titleSpinner->setObjectName(u"titleSpinner"_qs);
    squareLayout->addWidget(_titleSpinner);
    _titleIcon = new QLabel(square);
    _titleIcon->setObjectName(u"titleIcon"_qs);
    _titleIcon->setFixedSize(kTitleIcon, kTitleIcon);
    // Hidden until a picture is set; loadPlatform reads this visibility as its sign that the work
    // is done.
    _titleIcon->hide();
    squareLayout->addWidget(_titleIcon);
    layout->addWidget(square);
    auto* label = new QLabel(tr(_controller->isLocal() ? u"Local Computer"_qs : u"Remote Computer"_qs), row);
    label->setStyleSheet(u"font-size: 18px;"_qs);
    layout->addWidget(label, 1);
    if (_ffi) {
        // Asked again once the peer is known, while the first answer was none.
        connect(&_ffi->ffiModel().peerInfo().isSet, &ObservableBase::changed, this, [this] {
            if (_ffi && _ffi->ffiModel().peerInfo().isSet.value()) loadPlatform();
        });
    }
    loadPlatform();
    return row;
}

// Can be called repeatedly. isVisibleTo is true once the icon has been shown, even if the window
// itself is not on screen, so a finished pane returns here. An empty platform or an image that
// fails to load leaves the spinner, and a later call tries again.
void FileManagerView::loadPlatform() {
    if (!_ffi || !_context || _titleIcon->isVisibleTo(this)) return;
    // The coroutine lambda takes everything as parameters, because these are copied into the
    // coroutine's frame. Captures would live in the temporary lambda, which is gone by the time
    // the wait ends. The other detached lambdas follow the same rule.
    detach(
        [](QPointer<FileManagerView> self, QPointer<WindowContext> context, QUuid session,
           bool isRemote) -> QCoro::Task<> {
            if (!context) co_return;
            const auto platform = co_await context->core().sessionGetPlatform(session, isRemote);
            // The pane may have been closed during the wait, so self is tested before any member
            // is used.
            if (!self || platform.isEmpty()) co_return;
            // White on the square's blue: the pictures' own colours (the Windows one is blue) would vanish.
            const QPixmap image = svgPixmap(platformImagePath(platform), QSize(kTitleIcon, kTitleIcon),
                                            QColor(Qt::white), self->devicePixelRatioF());
            if (image.isNull()) co_return;
            self->_titleIcon->setPixmap(image);
            self->_titleSpinner->hide();
            self->_titleIcon->show();
        }(this, _context, _ffi->sessionId(), !_controller->isLocal()),
        u"session_get_platform: "_qs);
}

QWidget* FileManagerView::buildNavigation() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tool(u"Back"_qs, themedIcon(u"arrow_back"_qs), [this] {
        // The selected entries belong to the directory being left, so they are dropped before the
        // move.
        _controller->selectedItems().clear();
        _controller->goBack();
    }));
    layout->addWidget(tool(u"Parent directory"_qs, themedIcon(u"arrow_upward"_qs), [this] {
        _controller->selectedItems().clear();
        _controller->goToParentDirectory();
    }));

    _location = new QStackedWidget(row);
    _location->setObjectName(u"locationArea"_qs);
    _location->setFixedHeight(32);
    auto* breadRow = new QWidget(_location);
    auto* breadLayout = new QHBoxLayout(breadRow);
    breadLayout->setContentsMargins(0, 0, 0, 0);
    _breadBar = new FileBreadCrumbBar(iconColor(), breadRow);
    connect(_breadBar, &FileBreadCrumbBar::partPressed, this, &FileManagerView::openBreadCrumb);
    connect(_breadBar, &FileBreadCrumbBar::spaceTapped, this, [this] {
        // A tap on the bar's free space switches between the breadcrumbs and the typed path.
        setLocationStatus(_locationStatus == LocationStatus::bread ? LocationStatus::pathLocation
                                                                   : LocationStatus::bread);
        // Focus moves only after the current mouse event is done. Losing focus in path mode
        // switches back to the breadcrumbs, so the field must not gain it too early. With the
        // field as context, the timer does nothing if the field is deleted first.
        if (_locationStatus == LocationStatus::pathLocation)
            QTimer::singleShot(0, _pathField, [field = _pathField] { field->setFocus(); });
    });
    breadLayout->addWidget(_breadBar, 1);
    _rootMenu = new QToolButton(breadRow);
    _rootMenu->setObjectName(u"rootMenu"_qs);
    _rootMenu->setArrowType(Qt::DownArrow);
    _rootMenu->setAccessibleName(tr(u"This PC"_qs));
    _rootMenu->setAutoRaise(true);
    connect(_rootMenu, &QToolButton::clicked, this, &FileManagerView::showRootMenu);
    breadLayout->addWidget(_rootMenu);
    // This becomes page 0 and the path field page 1. setLocationStatus selects pages by number, so
    // the two must be added in this order.
    _location->addWidget(breadRow);

    _pathField = new QLineEdit(_location);
    _pathField->setObjectName(u"pathField"_qs);
    _pathField->installEventFilter(this);
    // textEdited reports typing only, not setText. Filling the field from setLocationStatus
    // therefore neither filters the list nor clears the selection.
    connect(_pathField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_locationStatus == LocationStatus::fileSearchBar) onSearchText(text);
    });
    connect(_pathField, &QLineEdit::returnPressed, this, [this] {
        detach([](QPointer<FileController> controller, QString path) -> QCoro::Task<> {
            if (controller) co_await controller->openDirectory(path);
        }(_controller, _pathField->text()),
               u"openDirectory: "_qs);
    });
    _location->addWidget(_pathField);
    layout->addWidget(_location, 1);

    _searchButton = tool(u"Search"_qs, themedIcon(u"search"_qs), [this] {
        setLocationStatus(LocationStatus::fileSearchBar);
        QTimer::singleShot(0, _pathField, [field = _pathField] { field->setFocus(); });
    });
    // This is the way out of search mode. Losing focus does not end it, so a filter stays in force
    // while its text is visible; here the filter is removed before the breadcrumbs return.
    _clearButton = tool(u"Clear"_qs, themedIcon(u"close"_qs), [this] {
        onSearchText(QString());
        setLocationStatus(LocationStatus::bread);
    });
    layout->addWidget(_searchButton);
    layout->addWidget(_clearButton);
    layout->addWidget(tool(u"Refresh File"_qs, themedIcon(u"refresh"_qs), [this] {
        detach([](QPointer<FileController> controller) -> QCoro::Task<> {
            if (controller) co_await controller->refresh();
        }(_controller),
               u"refresh: "_qs);
    }));
    // Has to come after the stack, the field and both buttons are created, since it touches all of
    // them.
    setLocationStatus(LocationStatus::bread);
    return row;
}

QWidget* FileManagerView::buildActions() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool local = _controller->isLocal();
    _sendButton = new QPushButton(tr(local ? u"Send"_qs : u"Receive"_qs), row);
    _sendButton->setObjectName(u"sendButton"_qs);
    _sendButton->setIcon(IconProvider::icon(local ? u"arrow_forward"_qs : u"arrow_back"_qs, Qt::white));
    // Right-to-left layout puts the icon behind the text, so the arrow stands at the edge nearest
    // the other pane.
    if (local) _sendButton->setLayoutDirection(Qt::RightToLeft);
    connect(_sendButton, &QPushButton::clicked, this, &FileManagerView::sendSelection);

    // Collected first and laid out at the end, because the order depends on the side: tools,
    // stretch, Send on the local pane, and Receive, stretch, tools on the remote one.
    QList<QWidget*> tools;
    tools << tool(u"Home"_qs, themedIcon(u"home"_qs), [this] { _controller->goToHomeDirectory(); });
    tools << tool(u"Create Folder"_qs, themedIcon(u"create_new_folder"_qs), [this] { createFolder(); });
    _deleteButton = tool(u"Delete"_qs, themedIcon(u"delete"_qs), [this] { removeSelection(); });
    tools << _deleteButton;
    auto* more = new QToolButton(row);
    more->setObjectName(u"More"_qs);
    more->setToolTip(tr(u"More"_qs));
    more->setAccessibleName(more->toolTip());
    more->setIcon(themedIcon(u"more_vert"_qs));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    auto* hidden = menu->addAction(tr(u"Show Hidden Files"_qs));
    hidden->setCheckable(true);
    // The check mark is read from the options each time the menu opens, so it is right even if the
    // setting changed elsewhere. setChecked does not emit triggered, so this cannot toggle the
    // setting.
    connect(menu, &QMenu::aboutToShow, hidden, [this, hidden] { hidden->setChecked(_controller->options().showHidden); });
    connect(hidden, &QAction::triggered, this, [this] { _controller->toggleShowHidden(); });
    connect(menu->addAction(tr(u"Select All"_qs)), &QAction::triggered, this,
            [this] { _controller->selectedItems().selectAll(_controller->directory().entries); });
    connect(menu->addAction(tr(u"Unselect All"_qs)), &QAction::triggered, this,
            [this] { _controller->selectedItems().clear(); });
    more->setMenu(menu);
    tools << more;

    // Each pane's send button faces the other pane.
    if (!local) layout->addWidget(_sendButton);
    if (!local) layout->addStretch(1);
    for (auto* widget : tools)
        layout->addWidget(widget);
    if (local) layout->addStretch(1);
    if (local) layout->addWidget(_sendButton);
    return row;
}

// Two different tests are used: valid() decides whether the buttons respond, while emptiness
// decides the colours. With nothing selected the blue is drawn at alpha 170 of 255, about two
// thirds.
void FileManagerView::updateActions() {
    const auto& selection = _controller->selectedItems();
    const bool valid = selection.valid();
    _deleteButton->setEnabled(valid);
    _sendButton->setEnabled(valid);
    const bool empty = selection.items().isEmpty();
    const bool dark = _context && _context->ui() && _context->ui()->isDark();
    const QString text = empty ? (dark ? u"#949494"_qs : u"#EFEFF2"_qs) : u"white"_qs;
    _sendButton->setStyleSheet(u"QPushButton { background: %1; color: %2; border-radius: 4px; padding: 4px 12px; }"_qs.arg(
        empty ? u"rgba(0,113,255,170)"_qs : u"#0071FF"_qs, text));
}

// The one place that changes the mode, so that page, buttons and text agree. Breadcrumbs show page
// 0 with Search, a typed path shows page 1 with neither button, and a search shows page 1 with
// Clear.
void FileManagerView::setLocationStatus(LocationStatus status) {
    // Stored before the page changes: hiding a focused field sends FocusOut, and eventFilter would
    // call back into this method if it still read the path mode.
    _locationStatus = status;
    _location->setCurrentIndex(status == LocationStatus::bread ? 0 : 1);
    _searchButton->setVisible(status == LocationStatus::bread);
    _clearButton->setVisible(status == LocationStatus::fileSearchBar);
    if (status == LocationStatus::pathLocation) _pathField->setText(_controller->directory().path);
    // Shows the text the model is filtering by, so the field and the rows match.
    if (status == LocationStatus::fileSearchBar) _pathField->setText(_model->searchText());
    _pathField->setPlaceholderText(status == LocationStatus::fileSearchBar ? tr(u"Search"_qs) : QString());
}

// The selection is emptied first, so Delete and Send cannot act on entries that the new filter
// hides.
void FileManagerView::onSearchText(const QString& text) {
    _controller->selectedItems().clear();
    _model->setSearchText(text);
}

// On Windows the path "/" stands for the list of drives and is kept as a single part instead of
// being split.
QStringList FileManagerView::breadCrumbParts() const {
    const auto& path = _controller->directory().path;
    if (_controller->options().isWindows && path == u"/") return {u"/"_qs};
    return PathUtil::split(path, _controller->options().isWindows);
}

void FileManagerView::rebuildBread() {
    const auto parts = breadCrumbParts();
    _rootMenu->setVisible(!parts.isEmpty());
    // Only the label is replaced for the drive list. breadCrumbParts still returns "/", so
    // pressing the crumb opens the real path and not the translated text.
    const bool thisPC = _controller->options().isWindows && parts == QStringList{u"/"_qs};
    _breadBar->setParts(thisPC ? QStringList{tr(u"This PC"_qs)} : parts,
                        thisPC ? themedIcon(u"computer"_qs) : QIcon());
}

// Joins the parts up to and including the pressed one. With parts a, b and c, index 1 takes mid(0,
// 2) and opens the path made of a and b.
void FileManagerView::openBreadCrumb(int index) {
    const bool isWindows = _controller->options().isWindows;
    QString path;
    for (const auto& part : breadCrumbParts().mid(0, index + 1))
        path = PathUtil::join(path, part, isWindows);
    detach(
        [](QPointer<FileController> controller, QString target) -> QCoro::Task<> {
            if (controller) co_await controller->openDirectory(target);
        }(_controller, path),
        u"openDirectory: "_qs);
}

// Builds a new menu on each press, which deletes itself on closing. Other systems get it at once
// with the root only; on Windows it opens after the drives have been fetched.
void FileManagerView::showRootMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool isWindows = _controller->options().isWindows;
    const auto open = [this](QString path) {
        detach([](QPointer<FileController> controller, QString target) -> QCoro::Task<> {
            if (controller) co_await controller->openDirectory(target);
        }(_controller, std::move(path)),
               u"openDirectory: "_qs);
    };
    auto* root = menu->addAction(isWindows ? tr(u"This PC"_qs) : u"/"_qs);
    connect(root, &QAction::triggered, this, [open] { open(u"/"_qs); });
    menu->addSeparator();
    // One pixel below the location area and at least as wide, so it reads as a drop-down of that
    // area.
    const QPoint at = _location->mapToGlobal(QPoint(0, _location->height() + 1));
    menu->setMinimumWidth(_location->width());
    if (!isWindows) {
        menu->popup(at);
        return;
    }
    // The drive list of a Windows side.
    detach([](QPointer<FileManagerView> self, QPointer<QMenu> menu, QPoint at) -> QCoro::Task<> {
        if (!self || !self->_controller) co_return;
        auto* dialogs = self->_controller->dialogs();
        // Only a remote listing shows the waiting dialog. For a local one the tag stays empty,
        // which later means there is nothing to dismiss.
        const QString loading = dialogs && !self->_controller->isLocal() ? dialogs->showLoading(u"Waiting"_qs) : QString();
        // A failed fetch is logged and swallowed here, so the menu still opens with its root
        // entry.
        try {
            const auto drives = co_await self->_controller->fileFetcher().fetchDirectory(
                u"/"_qs, self->_controller->isLocal(), self->_controller->options().showHidden);
            if (!self || !menu) co_return;
            for (const auto& drive : drives.entries) {
                auto* action = menu->addAction(self->themedIcon(u"drive"_qs),
                                               withoutMnemonics(displayPeerText(drive->name)));
                QObject::connect(action, &QAction::triggered, self, [self, name = drive->name] {
                    if (!self) return;
                    detach([](QPointer<FileController> controller, QString target) -> QCoro::Task<> {
                        if (controller) co_await controller->openDirectory(target);
                    }(self->_controller, name + u'\\'),
                           u"openDirectory: "_qs);
                });
            }
            menu->addSeparator();
        } catch (...) {
            qvLog(u"buildBread fetchDirectory err="_qs + currentExceptionLogText());
        }
        // Placed after the catch so that the dialog goes away on failure too. The dialogs object
        // is asked for again, because the pointer taken before the wait may no longer be valid.
        if (self && self->_controller && !loading.isEmpty())
            if (auto* d = self->_controller->dialogs()) d->dismissByTag(loading);
        if (menu) menu->popup(at);
    }(this, menu, at),
           u"drive menu: "_qs);
}

// Ctrl toggles the entry, Shift selects a range and a plain click replaces the selection. Ctrl is
// tested first, so it wins when both keys are held.
void FileManagerView::onRowClicked(int row, Qt::KeyboardModifiers modifiers) {
    const auto entry = _model->entryAt(row);
    if (!entry) return;
    auto& selection = _controller->selectedItems();
    if (modifiers & Qt::ControlModifier) {
        if (selection.items().value().contains(entry))
            selection.remove(entry);
        else
            selection.add(entry);
    } else if (modifiers & Qt::ShiftModifier) {
        // The range spans the clicked row and every selected row that is shown. With rows 3 and 7
        // selected, a Shift click on 10 gives 3 to 10, and one on 5 still gives 3 to 7. Selected
        // entries that are filtered out have row -1 and do not count.
        int low = row;
        int high = row;
        for (const auto& selected : selection.items().value()) {
            const int position = _model->rowOf(selected);
            if (position < 0) continue;
            low = std::min(low, position);
            high = std::max(high, position);
        }
        QList<EntryPtr> range;
        // Drives are passed over, so a range holds files and folders only.
        for (int i = low; i <= high; ++i)
            if (const auto shown = _model->entryAt(i); shown && !shown->isDrive()) range << shown;
        selection.selectAll(range);
    } else {
        selection.clear();
        selection.add(entry);
    }
}

// Entries without a valid name are not opened.
void FileManagerView::openRow(int row) {
    const auto entry = _model->entryAt(row);
    if (!entry || !entry->hasValidName) return;
    detach([](QPointer<FileController> controller, QString path) -> QCoro::Task<> {
        if (controller) co_await controller->openDirectory(path);
    }(_controller, entry->path),
           u"openDirectory: "_qs);
    // Does not wait for the directory to open; the path was already handed over by value.
    _controller->selectedItems().clear();
}

// The entry must not be a reference into the selection itself, because clear() runs before it is
// used. searchFor and searchNext pass references into the directory listing instead.
void FileManagerView::jumpToEntry(const EntryPtr& entry) {
    auto& selection = _controller->selectedItems();
    selection.clear();
    const int row = _model->rowOf(entry);
    // A row of -1 means the search text hides the entry: it is still selected, but there is
    // nothing to scroll to.
    if (row >= 0) _list->scrollTo(_model->index(row, 0), QAbstractItemView::PositionAtTop);
    selection.add(entry);
    qvLog(u"focused on "_qs + logText(entry->name), QvLogLevel::Debug);
}

// Feeds a character into the same buffer the list's own listener uses, so both routes continue one
// typed word. The buffer decides whether that means a new search or a step to the next match.
void FileManagerView::typeAhead(const QString& character) {
    const auto action = _listSearchBuffer.input(character);
    if (action == ListSearchAction::search)
        searchFor(_listSearchBuffer.text());
    else
        searchNext(_listSearchBuffer.text());
}

namespace {
// Only the name is lowered, so the text has to be lower case already: "a" finds "Alpha", "A" does
// not. The text is captured by value, so the predicate does not depend on the caller's string.
auto startsWith(const QString& text) {
    return [text](const EntryPtr& entry) { return entry->name.toLower().startsWith(text); };
}
} // namespace

// Takes the first match in listing order. Without a match the selection stays empty.
void FileManagerView::searchFor(const QString& text) {
    qvLog(u"searching for "_qs + logText(text), QvLogLevel::Debug);
    _controller->selectedItems().clear();
    const auto& entries = _controller->directory().entries;
    const auto it = std::find_if(entries.begin(), entries.end(), startsWith(text));
    if (it != entries.end()) jumpToEntry(*it);
}

void FileManagerView::searchNext(const QString& text) {
    qvLog(u"searching next for "_qs + logText(text), QvLogLevel::Debug);
    const auto& entries = _controller->directory().entries;
    const auto& selected = _controller->selectedItems().items().value();
    // Starts just behind the first selected entry: if that is at position 4, the search begins at
    // 5. An entry no longer in the listing gives -1 + 1 = 0, the head of the list.
    const qsizetype start = selected.isEmpty() ? 0 : entries.indexOf(selected.first()) + 1;
    auto it =
        std::find_if(entries.begin() + std::min(start, entries.size()), entries.end(), startsWith(text));
    // Wraps around to the head. If the selected entry is the only match, it is found again and
    // stays selected.
    if (it == entries.end()) {
        qvLog(u"restart search from head"_qs, QvLogLevel::Debug);
        it = std::find_if(entries.begin(), entries.end(), startsWith(text));
    }
    if (it == entries.end())
        _controller->selectedItems().clear();
    else
        jumpToEntry(*it);
}

// Rename is the menu's only item, so no menu opens where renaming is not offered: on drives, on
// entries without a valid name, or without a session.
void FileManagerView::showContextMenu(const QPoint& position) {
    const auto entry = _model->entryAt(_list->indexAt(position).row());
    if (!entry || entry->isDrive() || !entry->hasValidName || !_ffi || !_context) return;
    // The peer's version counts on both panes, the local one included.
    if (versionCmp(_context, _controller->peerVersion(), kRenameVersion) < 0) return;
    auto* label = new QLabel(tr(u"Rename"_qs));
    label->setTextFormat(Qt::PlainText);
    // Holds the entry and not its row number, so sorting or reloading the list while the menu is
    // open cannot redirect the rename.
    QList<QWidget*> rows{new PopupMenuItem(label, [controller = _controller, entry] {
        detach(
            [](QPointer<FileController> controller, EntryPtr target) -> QCoro::Task<> {
                if (controller) co_await controller->renameAction(target, controller->isLocal());
            }(controller, entry),
            u"rename: "_qs);
    })};
    // The row stays outlined while its menu is open.
    _model->setMenuTarget(entry);
    // The position is relative to the viewport, so it is mapped from there. The rectangle has no
    // extent and serves as a point to place the menu at.
    const QRectF at(_list->viewport()->mapToGlobal(position), QSizeF());
    detach(
        [](QPointer<FileManagerView> self, QList<QWidget*> rows, QRectF at) -> QCoro::Task<> {
            co_await showMenu(self, std::move(rows), at);
            if (self) self->_model->setMenuTarget(nullptr);
        }(this, std::move(rows), at),
        u"context menu: "_qs);
}

void FileManagerView::createFolder() {
    auto* dialogs = _controller->dialogs();
    if (!dialogs) return;
    detach([](QPointer<FileController> controller, QPointer<FileDialogs> dialogs) -> QCoro::Task<> {
        if (!controller || !dialogs) co_return;
        // Called while the dialog is open, long after the button's handler has returned, so it
        // tests the controller at each call.
        const auto check = [controller](const QString& name) -> std::optional<QString> {
            if (name.isEmpty()) return QString(); // nothing typed: the dialog stays
            return controller ? controller->checkNewFolderName(name) : std::nullopt;
        };
        const auto name = co_await dialogs->askName(u"Create Folder"_qs, u"Please enter the folder name"_qs,
                                                    QString(), check);
        // The dialog can end without a name, and the controller may have gone meanwhile; in either
        // case nothing is created. The directory is read only after this point, so the folder goes
        // where the pane stands when the dialog closes.
        if (!controller || !name || name->isEmpty()) co_return;
        co_await controller->createDir(
            PathUtil::join(controller->directory().path, *name, controller->options().isWindows));
    }(_controller, dialogs),
           u"createDir: "_qs);
}

void FileManagerView::removeSelection() {
    detach([](QPointer<FileController> controller) -> QCoro::Task<> {
        if (!controller) co_return;
        // Works on the live selection, which therefore has to stay filled until the action is
        // over. sendSelection, in contrast, clears it right after the start.
        co_await controller->removeAction(controller->selectedItems());
        if (controller) controller->selectedItems().clear();
    }(_controller),
           u"removeAction: "_qs);
}

void FileManagerView::sendSelection() {
    detach([](QPointer<FileController> controller) -> QCoro::Task<> {
        if (!controller) co_return;
        // The selection is cleared at once; the send keeps its own copy.
        auto send = controller->sendFiles(controller->selectedItems(), controller->otherSideDirectoryData());
        controller->selectedItems().clear();
        // Awaited only here, so that clearing the selection does not have to wait for the transfer
        // to end.
        co_await std::move(send);
    }(_controller),
           u"sendFiles: "_qs);
}

// Only the remote pane takes drops, since the dropped files come from this computer. Without
// accepting the enter event, Qt would deliver no drop.
void FileManagerView::dragEnterEvent(QDragEnterEvent* event) {
    if (!_controller->isLocal() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Starts no transfer itself but hands the paths on through filesDropped. URLs that are not local
// files are skipped, and if none remain, as with a dragged web link, no signal is sent.
void FileManagerView::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const auto& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) emit filesDropped(paths);
    event->acceptProposedAction();
}

// Only watches: events go on to the base class, so the field and the list still handle them as
// usual.
bool FileManagerView::eventFilter(QObject* watched, QEvent* event) {
    if (!_list) return QWidget::eventFilter(watched, event); // still being built
    if (watched == _pathField && event->type() == QEvent::FocusOut) {
        // A typed path is abandoned when focus leaves the field. Search mode is left alone,
        // because its filter is still in use.
        if (_locationStatus == LocationStatus::pathLocation) setLocationStatus(LocationStatus::bread);
        qvLog(u"focus changed on local"_qs, QvLogLevel::Debug);
    } else if (watched == _list->viewport() && event->type() == QEvent::Enter) {
        // The list under the pointer takes the keyboard, so typed letters search the pane the user
        // is pointing at. It also takes focus from an open path field, which then returns to the
        // breadcrumbs.
        _list->setFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void FileManagerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The columns follow the window's width, keeping the proportions the user dragged.
    _header->widths().follow(window()->width());
    _header->showSort(_controller->sortBy(), _controller->sortAscending());
    // The list has its own column widths, so they are copied over once the header's have followed
    // the window.
    applyColumnWidths();
}

// Runs after a resize and whenever a header divider is dragged, to keep cells under their titles.
// The size column is not set, because QTreeView stretches its last column over the remaining space
// by default.
void FileManagerView::applyColumnWidths() {
    // A cell of the list is as wide as its header item and the divider after it.
    const auto& widths = _header->widths();
    _list->setColumnWidth(FileListModel::nameColumn, int(widths.name()) + FileListHeader::kDividerWidth);
    _list->setColumnWidth(FileListModel::modifiedColumn,
                          int(widths.modified()) + FileListHeader::kDividerWidth);
}
