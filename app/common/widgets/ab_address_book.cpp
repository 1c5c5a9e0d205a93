/*
 * Shows the account's address book as one of three stacked pages: a login button, a network error,
 * or the book with its tags panel and peers. User actions go to the model, and the page redraws
 * from the change signals that follow: a click on a tag chip edits `selectedTags`, whose observer
 * restyles the chips and filters the peers again. Connections to the model and the user last as
 * long as the page, while those to the current book hang on `_currentLinks` and are remade
 * whenever the books change.
 */
#include "ab_address_book.h"

#include "ab_dialogs.h"
#include "common/my_theme.h"
#include "common/option_wrappers.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/svg_icon.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/refresh_widget.h"
#include "detach.h"
#include "error_banner.h"
#include "flow_layout.h"
#include "generated_bridge.h"
#include "images.h"
#include "models/ab_model.h"
#include "models/user_model.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct AbStyle {
    int panelWidth = 200;
    int tagChipMaxWidth = 160; // the panel less its margins and a scroll bar
    int markIcon = 12;
    int actionIcon = 18;
    int actionBox = 28;
};
constexpr AbStyle kStyle;
// The inset of the menu entries, as in the peer cards' menus.
const QMargins kMenuPadding(12, 0, 3, 0);

// Drops the result so that a bool task can go to `detach` as a plain Task<>. The task is taken by
// value, which keeps it alive in this coroutine's frame until it ends.
QCoro::Task<> ignoreResult(QCoro::Task<bool> task) {
    co_await std::move(task);
}

// The caller passes a live context, but the window may close while the server's address is
// awaited, so the pointer is tested again after the wait.
QCoro::Task<> openWebConsole(QPointer<WindowContext> context) {
    const QString api = co_await context->core().mainGetApiServer();
    // Only an http(s) address is opened; anything else the server names is ignored.
    if (context) context->ui()->openLink(api.trimmed());
}

// A chip that tells its owner of a right click.
class TagChip : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Gets the global position of the click. It stays empty for a chip without a menu; the event
    // is then still accepted here and does not travel on to the parent widget.
    std::function<void(QPoint)> onMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onMenu) onMenu(event->globalPos());
    }
};

// Its background stays while the tags panel is shown, as a pressed toggle's would.
class ToggleTagsButton : public ActionIcon {
public:
    ToggleTagsButton(AbModel& model, std::function<void()> onTap)
        : ActionIcon(u":/assets/icons/tag.svg"_qs, u"Toggle Tags"_qs, std::move(onTap), false, kStyle.actionIcon,
                     kStyle.actionBox),
          _model(&model) {
        setOnPage(true);
        // `paintEvent` reads the panel's state, so a change of that state has to ask for a
        // repaint.
        connect(&model.hideAbTagsPanel, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Hovering, a hidden panel or a destroyed model all leave the painting to the base class.
        if (_model && !_model->hideAbTagsPanel.value() && !isHovered()) {
            QPainter painter(this);
            painter.fillRect(rect(), hoverColor());
            return;
        }
        ActionIcon::paintEvent(event);
    }

private:
    QPointer<AbModel> _model;
};

} // namespace

// With A and B selected, a peer tagged only A passes the union but fails the intersection. The
// untagged entry matches only a peer without tags, so under intersection it excludes every peer
// when selected together with a real tag. An empty selection lets all peers through.
bool peerHasSelectedTags(const Peer& peer, const QStringList& selected, bool intersection) {
    if (selected.isEmpty()) return true;
    QStringList tags;
    // Values that are not strings are skipped before the typed `get`; a peer that has nothing else
    // counts as untagged.
    for (const auto& tag : peer.tags)
        if (tag.is_string()) tags << QString::fromStdString(tag.get<std::string>());
    const auto has = [&tags](const QString& tag) { return tag == ab::kUntagged ? tags.isEmpty() : tags.contains(tag); };
    return intersection ? std::all_of(selected.begin(), selected.end(), has)
                        : std::any_of(selected.begin(), selected.end(), has);
}

AddressBook::AddressBook(WindowContext* context, AbModel& model, UserModel& user, QWidget* parent)
    : QWidget(parent), _context(context), _model(&model), _user(&user) {
    setObjectName(u"addressBook"_qs);
    WindowUi* ui = context->ui();
    // The order in which pages are added fixes the numbers `rebuild` uses: 0 for login, 1 for the
    // network error, 2 for the book.
    _pages = new QStackedLayout(this);

    auto loginPage = new QWidget;
    auto loginLayout = new QVBoxLayout(loginPage);
    // A filled button as the app's other primary actions, readable in both themes.
    auto login = dialogButton(ui, u"Login"_qs, [this] { emit loginRequested(); });
    login->setObjectName(u"abLogin"_qs);
    loginLayout->addWidget(login, 0, Qt::AlignCenter);
    _pages->addWidget(loginPage);

    _networkError = new QLabel;
    _networkError->setObjectName(u"abNetworkError"_qs);
    // The error may carry text from a server; as plain text, any markup in it is shown literally.
    _networkError->setTextFormat(Qt::PlainText);
    _networkError->setWordWrap(true);
    // A server's long word is cut at the page's edge rather than widening the window.
    _networkError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _networkError->setAlignment(Qt::AlignCenter);
    _pages->addWidget(_networkError);
    _pages->addWidget(buildContent());

    connect(&user.userName, &ObservableBase::changed, this, &AddressBook::rebuild);
    connect(&user.networkError, &ObservableBase::changed, this, &AddressBook::rebuild);
    // Unlike the other model signals, this one can mean that `current()` is another object, so the
    // connections to the book are remade and not just the widgets redrawn.
    connect(&model, &AbModel::booksChanged, this, &AddressBook::followCurrentBook);
    connect(&model.listPullError, &ObservableBase::changed, this, &AddressBook::rebuild);
    connect(&model.legacyMode, &ObservableBase::changed, this, &AddressBook::rebuild);
    connect(&model.sortTags, &ObservableBase::changed, this, &AddressBook::rebuildTags);
    connect(&model.filterByIntersection, &ObservableBase::changed, this, &AddressBook::rebuildPeers);
    connect(&model.hideAbTagsPanel, &ObservableBase::changed, this, &AddressBook::followTagsPanel);
    // The signals report changes only, so the first state is drawn by hand. This must come after
    // `buildContent`, which creates the widgets these two calls fill and show.
    followCurrentBook();
    followTagsPanel();
}

// Creates the third page's widgets without any book data; the `rebuild` methods fill them. It runs
// once, from the constructor.
QWidget* AddressBook::buildContent() {
    WindowUi* ui = _context->ui();
    auto page = new QWidget;
    auto column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    _loading = new QProgressBar;
    _loading->setObjectName(u"abLoading"_qs);
    // An empty range turns the bar into a busy indicator without a percentage.
    _loading->setRange(0, 0);
    _loading->setFixedHeight(2);
    _loading->setTextVisible(false);
    column->addWidget(_loading);
    _pullBanner = buildErrorBanner(ui, [this] {
        if (_model) _model->clearPullErrors();
    });
    _pullBanner->setObjectName(u"abPullError"_qs);
    column->addWidget(_pullBanner);
    // The book is looked up when the banner calls back, so the error cleared is that of the book
    // current at that moment. The pull banner above goes through the model instead.
    _pushBanner = buildErrorBanner(ui, [this] {
        if (_model) _model->current().pushError.set(QString());
    });
    _pushBanner->setObjectName(u"abPushError"_qs);
    column->addWidget(_pushBanner);

    const auto& theme = MyTheme::theme(ui->brightness());
    auto row = new QHBoxLayout;
    row->setSpacing(PeerCardStyle::kRowGap); // the panel stands off the cards as the cards do each other
    column->addLayout(row, 1);
    _leftPanel = new QFrame;
    _leftPanel->setObjectName(u"abLeftPanel"_qs);
    _leftPanel->setFixedWidth(kStyle.panelWidth);
    _leftPanel->setStyleSheet(u"QFrame#abLeftPanel { background: %1; border-radius: 8px; }"_qs.arg(cssColor(theme.card)));
    auto panel = new QVBoxLayout(_leftPanel);
    _books = new QComboBox;
    _books->setObjectName(u"abBookSelector"_qs);
    _books->setEditable(true); // the typed text searches the stored names
    // By default an editable box adds the typed text as a new item on Enter; a search text must
    // not become a book.
    _books->setInsertPolicy(QComboBox::NoInsert);
    _books->completer()->setFilterMode(Qt::MatchContains);
    _books->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    _books->completer()->setCompletionMode(QCompleter::PopupCompletion);
    _books->completer()->setCompletionRole(Qt::UserRole);
    _books->lineEdit()->setPlaceholderText(ui->tr(u"Search"_qs));
    // The editable box's field is what a screen reader lands on: it names the book list.
    _books->setAccessibleName(ui->tr(u"Address book"_qs));
    _books->lineEdit()->setAccessibleName(ui->tr(u"Address book"_qs));
    styleAbBookChoice(_books, ui, true);
    // `_updatingBooks` keeps a refill by `rebuildBooks` from being taken for a choice. The
    // separator carries no name and is dropped by the empty test, and a fixed option cannot be
    // changed from here. A real choice is both applied to the model and stored as a local option.
    connect(_books, &QComboBox::activated, this, [this](int index) {
        if (_updatingBooks || !_model || !_context || index < 0) return;
        const QString name = _books->itemData(index).toString();
        if (name.isEmpty() || isOptionFixed(_context, ab::kOptionCurrentAbName)) return;
        detach(_model->setCurrentName(name), u"setCurrentName: "_qs);
        _context->ui()->setLocalFrontendOption(ab::kOptionCurrentAbName, name);
    });
    panel->addWidget(_books);

    auto header = new QHBoxLayout;
    auto title = new QLabel(ui->tr(u"Tags"_qs));
    title->setTextFormat(Qt::PlainText);
    header->addWidget(title, 1);
    _more = new QToolButton;
    _more->setObjectName(u"abTagsMenu"_qs);
    _more->setAutoRaise(true);
    _more->setIcon(QIcon(svgPixmap(u":/assets/icons/more.svg"_qs, QSize(18, 18), theme.text)));
    _more->setToolTip(ui->tr(u"More"_qs));
    _more->setAccessibleName(_more->toolTip());
    connect(_more, &QToolButton::clicked, this, &AddressBook::showTagsMenu);
    header->addWidget(_more);
    panel->addLayout(header);

    auto scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the chips wrap instead
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(u"background: transparent;"_qs);
    _tags = new QWidget;
    _tags->setObjectName(u"abTags"_qs);
    // The layout belongs to `_tags` from here on; `rebuildTags` fetches it back through
    // `layout()`.
    new FlowLayout(_tags, 6);
    scroll->setWidget(_tags);
    panel->addWidget(scroll, 1);

    _marks = new QWidget;
    _marks->setObjectName(u"abMarks"_qs);
    auto marks = new QHBoxLayout(_marks);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(4);
    // This stretch stays at index 0 and pushes the marks to the right; `rebuildMarks` relies on it
    // being there and clears only what follows.
    marks->addStretch(1);
    panel->addWidget(_marks);
    row->addWidget(_leftPanel);

    _peers = new QListWidget;
    _peers->setObjectName(u"abPeers"_qs);
    _peers->setFrameShape(QFrame::NoFrame);
    _peers->setUniformItemSizes(true);
    _peers->setStyleSheet(u"QListWidget { background: transparent; color: %1; } QListWidget::item { padding: 8px 10px; }"
                          " QListWidget::item:selected { background: %2; color: %1; }"_qs
                              .arg(cssColor(theme.text), cssColor(theme.hover)));
    // Kept so that `setPeersView` can later put another view in the place of this list.
    _peersRow = row;
    row->addWidget(_peers, 1);
    return page;
}

// Replaces the built-in list with the caller's view, which the row's layout reparents into the
// page. The null `_peers` makes `rebuildPeers` return early from then on, so the view has to
// follow the selection itself. Call it once: a second view would be added beside the first.
void AddressBook::setPeersView(QWidget* view) {
    if (_peers) {
        _peers->deleteLater();
        _peers = nullptr;
    }
    _peersRow->addWidget(view, 1);
}

void AddressBook::followTagsPanel() {
    if (_model) _leftPanel->setVisible(!_model->hideAbTagsPanel.value());
}

void AddressBook::followCurrentBook() {
    if (!_model) return;
    // Deleting the context object cuts every connection made with it, so a book that is no longer
    // current cannot redraw the page. The new one is a child of the page and goes with it.
    delete _currentLinks;
    _currentLinks = new QObject(this);
    BaseAb& book = _model->current();
    // These three feed the loading bar and the two banners, so a change needs `rebuild` but leaves
    // chips and peers alone.
    for (ObservableBase* value : std::initializer_list<ObservableBase*>{&book.pullError, &book.pushError, &book.abLoading})
        connect(value, &ObservableBase::changed, _currentLinks, [this] { rebuild(); });
    connect(&book.tags, &ObservableBase::changed, _currentLinks, [this] { rebuildTags(); });
    connect(&book.tagColors, &ObservableBase::changed, _currentLinks, [this] { rebuildTags(); });
    // The selection shows in two places: the chips' look and the filter of the peers.
    connect(&book.selectedTags, &ObservableBase::changed, _currentLinks, [this] {
        rebuildTags();
        rebuildPeers();
    });
    connect(&book, &BaseAb::peersChanged, _currentLinks, [this] { rebuildPeers(); });
    rebuild();
    rebuildBooks();
    rebuildTags();
    rebuildPeers();
}

// Picks the page in a fixed order: a missing login hides a network error, and a network error
// hides the book. The early returns leave the book page's widgets as they were; they are brought
// up to date by the next call that gets past both tests.
void AddressBook::rebuild() {
    if (!_model || !_user) return;
    if (!_user->isLogin()) {
        _pages->setCurrentIndex(0);
        return;
    }
    if (!_user->networkError.value().isEmpty()) {
        _networkError->setText(_user->networkError.value());
        _pages->setCurrentIndex(1);
        return;
    }
    _pages->setCurrentIndex(2);
    const BaseAb& book = _model->current();
    const bool loading = book.abLoading.value();
    // The bar appears only while there is nothing to show yet; reloading a book that already has
    // content leaves it hidden.
    _loading->setVisible(loading && _model->currentAbEmpty());
    _pullBanner->setLoading(loading);
    _pullBanner->setError(_model->abPullError());
    _pushBanner->setLoading(loading);
    _pushBanner->setError(_model->currentAbPushError());
    // No signal is connected to the marks alone, so they are drawn again with each redraw of the
    // book page.
    rebuildMarks();
}

// Puts the personal book first, then a separator, then the rest sorted without regard to case:
// "Zoo", personal and "apple" become personal, separator, "apple", "Zoo". Each item shows the
// translated name and carries the stored one as its data, which the selection handler and the
// completer read.
void AddressBook::rebuildBooks() {
    if (!_model) return;
    _updatingBooks = true;
    QStringList names = _model->addressBookNames();
    const bool hasPersonal = names.removeOne(ab::kPersonalName);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    _books->clear();
    if (hasPersonal) {
        _books->addItem(_model->translatedName(ab::kPersonalName), ab::kPersonalName);
        // Index 1 is the place right after the personal book, the only item so far; without other
        // books a separator would end the list.
        if (!names.isEmpty()) _books->insertSeparator(1);
    }
    for (const auto& name : names)
        _books->addItem(_model->translatedName(name), name);
    for (int i = 0; i < _books->count(); ++i)
        _books->setItemData(i, plainToolTip(_books->itemText(i)), Qt::ToolTipRole);
    const QString current = _model->currentName.value();
    // A name that is not among the items gives -1, which leaves the box without a selection.
    _books->setCurrentIndex(_books->findData(current));
    // The full list is asked for again because `names` has lost the personal book above; testing
    // `names` would hide the box whenever that book is current.
    _books->setVisible(!_model->legacyMode.value() && _model->addressBookNames().contains(current));
    _books->setEnabled(!_context || !isOptionFixed(_context, ab::kOptionCurrentAbName));
    _updatingBooks = false;
}

void AddressBook::rebuildMarks() {
    auto layout = static_cast<QHBoxLayout*>(_marks->layout());
    // Takes index 1 until only the stretch at index 0 is left. The layout does not own its
    // widgets, so the label and its item are deleted separately.
    while (layout->count() > 1) {
        auto* item = layout->takeAt(1);
        delete item->widget();
        delete item;
    }
    if (!_model || !_context || _model->legacyMode.value()) return;
    WindowUi* ui = _context->ui();
    const QColor color = MyTheme::theme(ui->brightness()).text;
    const auto mark = [layout, &color](const QString& icon, const QString& tip) {
        auto label = new QLabel;
        label->setPixmap(svgPixmap(u":/assets/icons/"_qs + icon + u".svg"_qs, QSize(kStyle.markIcon, kStyle.markIcon), color));
        label->setContentsMargins(2, 0, 2, 0);
        label->setToolTip(plainToolTip(tip));
        layout->addWidget(label);
    };
    // A placeholder gets no mark and the personal book a lock. A shared book gets up to two: one
    // for its access rule, left out when the rule has no icon in the map, and one naming the
    // owner, if there is one.
    const BaseAb& book = _model->current();
    if (book.isPlaceholder()) return;
    if (book.isPersonal()) {
        mark(u"lock_outline"_qs, ui->tr(u"Personal"_qs));
        return;
    }
    const AbProfile* profile = book.sharedProfile();
    if (!profile) return;
    static const QMap<int, QString> icons{{ShareRule::readOnly, u"visibility"_qs},
                                          {ShareRule::readWrite, u"edit"_qs},
                                          {ShareRule::fullControl, u"shield"_qs}};
    if (icons.contains(profile->rule)) mark(icons.value(profile->rule), ui->tr(ShareRule::desc(profile->rule)));
    if (!profile->owner.isEmpty()) mark(u"person"_qs, ui->tr(u"Owner"_qs) + u": "_qs + profile->owner);
}

// Builds one chip for the tag in the current book. The model and the context must be alive, which
// `rebuildTags` checks before it calls.
QWidget* AddressBook::tagChip(const QString& tag, bool withMenu) {
    WindowUi* ui = _context->ui();
    const BaseAb& book = _model->current();
    const bool selected = book.selectedTags.value().contains(tag);
    const QColor color = QColor::fromRgba(_model->getCurrentAbTagColor(tag));
    auto chip = new TagChip;
    // Only the untagged entry's text is translated; a user's tag is shown as it was written.
    setAbTagChipText(chip, tag == ab::kUntagged ? ui->tr(tag) : tag, kStyle.tagChipMaxWidth);
    chip->setObjectName(u"abTag"_qs);
    chip->setProperty("tag", tag);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    styleAbTagChip(chip, ui, tag, color, selected);
    // Records the state the style was made for. A click toggles a checkable button by itself, so
    // `isChecked` can already be right while the colours are still the old ones; `rebuildTags`
    // compares with this property to notice that.
    chip->setProperty("styledSelected", selected);
    QPointer<AbModel> model = _model;
    connect(chip, &QPushButton::clicked, this, [model, tag] {
        if (!model) return;
        auto& selection = model->current().selectedTags;
        // Removes the tag if it was selected and adds it otherwise. The chip is not restyled here:
        // the change of `selectedTags` does that through the connection made in
        // `followCurrentBook`.
        if (!selection.removeOne(tag)) selection.append(tag);
    });
    // The untagged entry stands for peers without tags, so there is nothing to rename, recolour or
    // delete. Other chips get their menu only in a book that can be written.
    if (withMenu && tag != ab::kUntagged) chip->onMenu = [this, tag](QPoint at) { showTagMenu(tag, at); };
    return chip;
}

// Works in two ways: when tags, colours and write access are those already shown, it adjusts the
// existing chips in place; otherwise it replaces them all. A plain click on a chip takes the first
// way.
void AddressBook::rebuildTags() {
    if (!_model || !_context) return;
    QStringList tags = _model->currentAbTags();
    if (_model->sortTags.value()) std::sort(tags.begin(), tags.end());
    // Added after the sort, so the untagged entry leads the list in either order. It also means
    // the list is never empty, so the first call cannot match the still empty `_shownTags`.
    tags.prepend(ab::kUntagged);
    QList<QRgb> colors;
    for (const auto& tag : tags)
        colors << _model->getCurrentAbTagColor(tag);
    // Write access decides whether the chips have a menu, so a change of it alone has to build
    // them again.
    const bool writable = _model->current().canWrite();
    auto layout = _tags->layout();
    if (tags == _shownTags && colors == _shownTagColors && writable == _shownTagsWritable && layout->count() == tags.size()) {
        // Only the selection moved: restyle the chips whose state changed, keep the rest.
        WindowUi* ui = _context->ui();
        const QStringList& selected = _model->current().selectedTags.value();
        for (int i = 0; i < layout->count(); ++i) {
            // Chips were added in the order of `tags`, and the comparison above has shown that
            // order to be unchanged, so index i is the same tag in both.
            auto chip = static_cast<QPushButton*>(layout->itemAt(i)->widget());
            const bool on = selected.contains(tags[i]);
            if (chip->isChecked() != on) chip->setChecked(on);
            if (chip->property("styledSelected").toBool() != on) {
                chip->setProperty("styledSelected", on);
                styleAbTagChip(chip, ui, tags[i], QColor::fromRgba(colors[i]), on);
            }
        }
        return;
    }
    _shownTags = tags;
    _shownTagColors = colors;
    _shownTagsWritable = writable;
    // Later: the chip whose click brought us here is still in its signal.
    while (auto item = layout->takeAt(0)) {
        // `deleteLater` waits for the event loop; until then a chip that was not hidden would
        // still be drawn together with the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const auto& tag : tags) {
        QWidget* chip = tagChip(tag, writable);
        layout->addWidget(chip);
        chip->show(); // now, not at the layout's later turn: the panel never shows a gap
    }
}

// Fills the built-in list from the current book with the peers that pass the tag filter. It does
// nothing once `setPeersView` has replaced that list.
void AddressBook::rebuildPeers() {
    if (!_model || !_peers) return;
    _peers->clear();
    const QStringList selected = _model->current().selectedTags.value();
    const bool intersection = _model->filterByIntersection.value();
    for (const auto& peer : _model->currentAbPeers()) {
        if (!peerHasSelectedTags(*peer, selected, intersection)) continue;
        // Alias "Desk", id "123" and host "pc" give "Desk  ·  123  —  pc"; without an alias the id
        // leads, and without a host name the last part is dropped.
        const QString label = peer->alias.isEmpty() ? peer->id : peer->alias + u"  ·  "_qs + peer->id;
        auto item = new QListWidgetItem(peer->hostname.isEmpty() ? label : label + u"  —  "_qs + peer->hostname);
        // The visible text is put together from several parts, so the id is kept as data for
        // looking the peer up.
        item->setData(Qt::UserRole, peer->id);
        _peers->addItem(item);
    }
}

// The label is made inside a builder because its style arrives only as the builder's argument.
// Text and action are held by the entry, so the caller's own variables may go.
std::shared_ptr<MenuEntryButton> getEntry(const QString& text, std::function<void()> action) {
    return std::make_shared<MenuEntryButton>(
        [text](const MenuTextStyle& style) -> QWidget* {
            auto label = new QLabel(text);
            label->setTextFormat(Qt::PlainText);
            style.applyTo(label);
            return label;
        },
        std::move(action), MenuEntryBase::Options{.dismissOnClicked = true}, kMenuPadding);
}

namespace {

MenuConfig abMenuConfig() {
    MenuConfig config;
    config.rowHeight = 20;
    config.dividerHeight = 3;
    config.accentColor = QColor(ab::kUntaggedColor);
    return config;
}

// The switch entry reads and writes through tasks, while the values here are at hand at once; this
// function and the next wrap them.
QCoro::Task<bool> readyValue(bool value) {
    co_return value;
}

// QCoro tasks start running when called, so `apply` has taken effect by the time the call returns.
QCoro::Task<> applyNow(std::function<void(bool)> apply, bool on) {
    apply(on);
    co_return;
}

// The rectangle has no size, so the menu is anchored to a single point. The task is detached: this
// returns while the menu may still be open.
void popUp(QWidget* owner, const AbMenuEntries& entries, QPoint at) {
    detach(showMenu(owner, buildMenuRows(entries, owner, abMenuConfig()), QRectF(at, QSizeF()), 8.0),
           u"address-book menu: "_qs);
}

} // namespace

// The callbacks run later, after the menu was built, so they hold guarded pointers and a copy of
// the tag rather than references.
AbMenuEntries AddressBook::tagMenuEntries(const QString& tag) {
    QPointer<AbModel> model = _model;
    QPointer<WindowContext> context = _context;
    QPointer<AddressBook> self = this;
    WindowUi* ui = _context->ui();
    return {
        getEntry(ui->tr(u"Rename"_qs),
                 [model, context, tag] {
                     if (!model || !context) return;
                     // Read when the entry is chosen, not when the menu is built; the validator
                     // then works on this copy for as long as the dialog is open.
                     const QStringList existing = model->currentAbTags();
                     // Renaming "work" to " home " is refused if "home" exists, since the text is
                     // trimmed before the comparison. Keeping "work" is allowed, although it is in
                     // the list itself; the dialog's callback then skips the rename.
                     const NameValidator validator = [context, existing, tag](const QString& text) -> std::optional<QString> {
                         const QString name = text.trimmed();
                         if (name.isEmpty()) return context->ui()->tr(u"Can not be empty"_qs);
                         if (name != tag && existing.contains(name)) return context->ui()->tr(u"Already exists"_qs);
                         return std::nullopt;
                     };
                     detach(renameDialog(context, tag,
                                         [model, tag](QString name) {
                                             if (model && name != tag)
                                                 detach(ignoreResult(model->renameTag(tag, name)), u"renameTag: "_qs);
                                         },
                                         validator),
                            u"renameDialog: "_qs);
                 }),
        getEntry(ui->tr(u"Change Color"_qs),
                 [self, model, tag] {
                     // The page is needed here too, unlike in the other entries: it is the
                     // picker's parent and the receiver of its signal.
                     if (!self || !model) return;
                     const QColor start = QColor::fromRgba(model->getCurrentAbTagColor(tag));
                     auto picker = new QColorDialog(start, self);
                     picker->setAttribute(Qt::WA_DeleteOnClose);
                     // With the page as receiver the connection ends when the page goes. Choosing
                     // the colour the tag already had writes nothing.
                     connect(picker, &QColorDialog::colorSelected, self, [model, tag, start](const QColor& chosen) {
                         if (model && chosen.rgba() != start.rgba())
                             detach(ignoreResult(model->setTagColor(tag, chosen.rgba())), u"setTagColor: "_qs);
                     });
                     // `open` returns at once, so the picker lives on after this callback and
                     // deletes itself when closed.
                     picker->open();
                 }),
        getEntry(ui->tr(u"Delete"_qs),
                 [model, tag] {
                     if (model) detach(ignoreResult(model->deleteTag(tag)), u"deleteTag: "_qs);
                 }),
    };
}

void AddressBook::showTagMenu(const QString& tag, QPoint at) {
    popUp(this, tagMenuEntries(tag), at);
}

// The entries depend on write access and legacy mode. A read-only book outside legacy mode offers
// just the unselect entry and the intersection filter; a writable one adds the ID, tag, sync and
// web-console entries. Sorting appears in legacy mode only, and the console never does there.
AbMenuEntries AddressBook::tagsMenuEntries() {
    WindowUi* ui = _context->ui();
    const bool writable = _model->current().canWrite();
    const bool legacy = _model->legacyMode.value();
    QPointer<AbModel> model = _model;
    QPointer<WindowContext> context = _context;
    AbMenuEntries entries;
    if (writable) {
        entries << getEntry(ui->tr(u"Add ID"_qs), [model, context] {
            if (model && context) detach(addIdToCurrentAb(context, *model), u"addIdToCurrentAb: "_qs);
        });
        entries << getEntry(ui->tr(u"Add Tag"_qs), [model, context] {
            if (model && context) detach(abAddTag(context, *model), u"abAddTag: "_qs);
        });
    }
    entries << getEntry(ui->tr(u"Unselect all tags"_qs), [model] {
        if (model) model->unsetSelectedTags();
    });
    // A checkbox entry: its state read now, disabled while its option is fixed, applied on a click.
    const auto option = [context](const QString& text, const QString& key, bool checked, std::function<void(bool)> apply) {
        MenuEntryBase::Options options{.dismissOnClicked = true,
                                       .enabled = std::make_shared<Observable<bool>>(!isOptionFixed(context, key))};
        // The check state is a copy taken when the menu is built and does not follow the option.
        // As a click closes the menu, the next opening builds the entry with the new state.
        return MenuEntrySwitch::create(
            context->ui()->tr(text), [checked] { return readyValue(checked); },
            [apply](bool on) { return applyNow(apply, on); }, options, kMenuPadding);
    };
    if (legacy)
        entries << option(u"Sort tags"_qs, ab::kOptionSortTags, _model->shouldSortTags(), [model](bool on) {
            if (model) model->setSortTags(on);
        });
    if (writable)
        entries << option(u"Sync with recent sessions"_qs, ab::kOptionSyncWithRecent, _model->shouldSyncAb(),
                          [model](bool on) {
                              if (model) detach(model->setShouldAsync(on), u"setShouldAsync: "_qs);
                          });
    entries << option(u"Filter by intersection"_qs, ab::kOptionFilterByIntersection, _model->filterAbTagByIntersection(),
                      [model](bool on) {
                          if (model) model->setFilterByIntersection(on);
                      });
    if (!legacy && writable) {
        entries << std::make_shared<MenuEntryDivider>();
        entries << getEntry(ui->tr(u"ab_web_console_tip"_qs), [context] {
            if (context) detach(openWebConsole(context), u"web console: "_qs);
        });
    }
    return entries;
}

// Opens the menu at the lower left corner of the "More" button. That button sits in the tags
// panel, so a hidden panel gives it no place to open.
void AddressBook::showTagsMenu() {
    if (!_model || !_context || _model->hideAbTagsPanel.value()) return;
    popUp(this, tagsMenuEntries(), _more->mapToGlobal(QPoint(0, _more->height())));
}

// The model is guarded because the button may outlive it; a press then does nothing. Otherwise a
// press pulls both the list of books and the current one.
RefreshWidget* makeAbRefreshButton(WindowContext* context, AbModel& model) {
    QPointer<AbModel> guard = &model;
    auto button = makePeerTabRefreshButton(
        context->ui(),
        [guard] {
            if (guard) detach(guard->pullAb(ForcePullAb::listAndCurrent), u"refresh ab: "_qs);
        },
        model.currentAbLoading);
    button->setObjectName(u"abRefreshButton"_qs);
    return button;
}

ActionIcon* makeToggleTagsButton(WindowContext* context, AbModel& model) {
    // The stored state goes into the model before the button exists, and observers such as the
    // address-book page follow from there. Only "Y" means hidden; any other value, including none,
    // shows the panel.
    model.hideAbTagsPanel.set(context->core().mainGetLocalOption(u"hideAbTagsPanel"_qs) == u"Y"_qs);
    QPointer<WindowContext> window = context;
    QPointer<AbModel> guard = &model;
    auto button = new ToggleTagsButton(model, [window, guard] {
        if (!window || !guard) return;
        const bool hide = !guard->hideAbTagsPanel.value();
        // Hiding stores "Y". Showing stores "N" in a custom client and an empty value elsewhere;
        // both read back as shown at the next start.
        const QString stored = hide ? u"Y"_qs : window->core().isCustomClient() ? u"N"_qs : QString();
        detach(window->core().mainSetLocalOption(u"hideAbTagsPanel"_qs, stored), u"hideAbTagsPanel: "_qs);
        // The panel switches at once, without waiting for the option to be stored.
        guard->hideAbTagsPanel.set(hide);
    });
    button->setObjectName(u"abToggleTags"_qs);
    // The button can be reached with the Tab key, but a click does not take the focus away from
    // where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
