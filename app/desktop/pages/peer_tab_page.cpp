/*
 * Shows the peer lists behind a row of tabs, under a bar with search, view, sort and
 * multi-selection. The tab model decides what is shown: clicks and drops on tabs change the model,
 * and its changed signal makes the page bring the tabs, the selection bar, the current view and
 * the visible buttons up to date. Search text, card type and sort order live in PeerViewSettings,
 * which the page writes without calling the view. Actions on a selection copy the ids, wait for
 * the core and leave selection mode only after a success, so a failed one can be repeated.
 */
#include "desktop/pages/peer_tab_page.h"

#include "common/my_theme.h"
#include "common/widgets/ab_address_book.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/accessible_roles.h"
#include "common/widgets/images.h"
#include "common/widgets/login.h"
#include "common/widgets/my_group.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peers_view.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/toast.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/refresh_widget.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "models/peers_view_model.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct PeerTabPageStyle {
    static constexpr int kBarHeight = 32;
    static constexpr int kViewMargin = 12;
    static constexpr int kTabSize = 30;
    static constexpr int kTabIcon = 18;
    static constexpr int kActionIcon = 18;
    static constexpr int kActionBox = 28;
    static constexpr int kSearchWidth = 140;
    static constexpr int kRightMargin = 12;
};
using Style = PeerTabPageStyle;

// `index` is the tab's own number and not its place in the bar, so a tab that was moved keeps its
// icon. An unknown number gets the help icon.
QString tabIcon(int index) {
    switch (index) {
    case 0:
        return u":/assets/icons/clock.svg"_qs;
    case 1:
        return u":/assets/icons/star.svg"_qs;
    case 2:
        return u":/assets/icons/compass.svg"_qs;
    case 3:
        return u":/assets/icons/address_book.svg"_qs;
    case 4:
        return u":/assets/icons/device_group.svg"_qs;
    default:
        return u":/assets/icons/help.svg"_qs;
    }
}

// List leaves the switch and takes the return at the end, which also covers a value outside the
// enum. Without a default label the compiler can still point out a type that was added but not
// handled.
QString uiTypeIcon(PeerUiType type) {
    switch (type) {
    case PeerUiType::grid:
        return u":/assets/icons/view_grid.svg"_qs;
    case PeerUiType::tile:
        return u":/assets/icons/view_agenda.svg"_qs;
    case PeerUiType::list:
        break;
    }
    return u":/assets/icons/view_list.svg"_qs;
}

// A tab's face: its icon in the selected colour and underlined while current, on a rounded
// background while hovered (or lifted by a drag), with a dotted ring while it has the focus.
void paintPeerTab(QPainter& painter, const QWidget* widget, int index, bool checked, bool lifted, bool focused) {
    const auto& theme = TabbarTheme::of(widget);
    const QRect rect = widget->rect();
    painter.setRenderHint(QPainter::Antialiasing);
    if (lifted) {
        // The page's hover shade: the tab strip's own is white, unseen on the light page.
        painter.setPen(Qt::NoPen);
        painter.setBrush(MyTheme::theme(MyTheme::brightnessOf(widget)).hover);
        painter.drawRoundedRect(QRectF(rect).adjusted(2, 3, -2, -3), 5, 5);
    }
    const QColor colour = theme.iconColor(checked, MyTheme::brightnessOf(widget));
    const int size = Style::kTabIcon;
    // Centres the icon: in a tab of 30 by 32 an icon of 18 starts at 6 and 7. The pixel ratio is
    // passed on so that the icon stays sharp on a scaled screen.
    painter.drawPixmap((rect.width() - size) / 2, (rect.height() - size) / 2,
                       svgPixmap(tabIcon(index), QSize(size, size), colour, widget->devicePixelRatioF()));
    // With 6 pixels left free on each side, the line in a tab 30 wide is 18 long, the same as the
    // icon above it.
    if (checked) painter.fillRect(QRect(6, rect.height() - 2, rect.width() - 12, 2), colour);
    if (focused) {
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The half pixels put the centre of the one-pixel pen on whole pixels; on the edges
        // between them antialiasing would blur the ring.
        painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 2.5, -1.5, -2.5), 5, 5);
    }
}

// A dragged tab: it follows the pointer along the bar, lifted, while the tab's own place stays
// empty.
class PeerTabDragPreview : public QWidget {
public:
    PeerTabDragPreview(QWidget* bar, int index, bool checked, QSize size)
        : QWidget(bar), _index(index), _checked(checked) {
        setObjectName(u"peerTabDragPreview"_qs);
        // The preview lies right under the pointer and must not take the mouse events meant for
        // the tab being dragged.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Opaque, so that it hides the tab it passes over.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MyTheme::theme(MyTheme::brightnessOf(this)).windowBackground);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 3, -2, -3), 5, 5);
        paintPeerTab(painter, this, _index, _checked, true, false);
    }

private:
    int _index;
    bool _checked;
};

// Tells a click from a drag. Until the pointer has moved far enough the events go to
// QAbstractButton as usual; after that the button keeps the moves and the release to itself, shows
// a preview in the bar and reports the drop instead of a click.
class PeerTabButton : public QAbstractButton {
public:
    PeerTabButton(int index, QString tooltip) : _index(index) {
        setObjectName(u"peerTab%1"_qs.arg(index));
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        exposeAsPageTab(this);
        setFixedSize(Style::kTabSize, Style::kBarHeight);
        // A checkable button toggles itself on a click, so its state can differ from the model for
        // a moment. rebuildTabs() puts it right.
        setCheckable(true);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover shade in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
    }
    // The preview belongs to the bar: a tab rebuilt away mid-drag takes it along.
    ~PeerTabButton() override { delete _preview; }
    int index() const { return _index; }
    // A drag starts as soon as the pointer moves with the button held; the drop reports its x.
    std::function<void(int globalX)> onDropped;

protected:
    // endDrag() clears a preview that may be left from a drag whose release did not arrive here.
    void mousePressEvent(QMouseEvent* event) override {
        _pressX = event->globalPosition().x();
        endDrag();
        QAbstractButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const double x = event->globalPosition().x();
        // Only the sideways distance counts: after a press at 100 a move to 102 is still a click,
        // and 103 starts the drag. A purely vertical move does not start one.
        if (!_preview && (event->buttons() & Qt::LeftButton) && std::abs(x - _pressX) >= 3) startDrag();
        if (_preview) {
            movePreview(x);
            event->accept();
            return;
        }
        QAbstractButton::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!_preview) {
            QAbstractButton::mouseReleaseEvent(event);
            return;
        }
        // A drop is no click.
        endDrag();
        // The base class does not see this release, so the pressed state it set on the press has
        // to be cleared here.
        setDown(false);
        event->accept();
        if (onDropped) onDropped(int(event->globalPosition().x()));
    }

    void paintEvent(QPaintEvent*) override {
        if (_preview) return; // its place stays empty while the preview shows it
        QPainter painter(this);
        // The current tab gets no hover shade, as its colour and underline already mark it.
        paintPeerTab(painter, this, _index, isChecked(), underMouse() && !isChecked(), hasFocus());
    }

private:
    void startDrag() {
        // The preview is placed in the bar and moved in the bar's coordinates, so without a parent
        // there can be no drag.
        if (!parentWidget()) return;
        // How far from its left edge the tab was grabbed. Pressed at 130 with the edge at 120 this
        // gives 10, and a pointer at 200 then puts the preview's edge at 190, so it stays under
        // the same spot of the pointer.
        _grabOffset = _pressX - mapToGlobal(QPoint(0, 0)).x();
        _preview = new PeerTabDragPreview(parentWidget(), _index, isChecked(), size());
        _preview->move(pos());
        _preview->raise();
        _preview->show();
        // Repaints the tab's own place, which paintEvent() leaves empty from now on.
        update();
    }
    // Sideways only, and within the bar, which does not scroll.
    void movePreview(double globalX) {
        QWidget* bar = parentWidget();
        const int left = int(bar->mapFromGlobal(QPointF(globalX - _grabOffset, 0)).x());
        // In a bar 100 wide a preview of 30 can go from 0 to 70. The inner max keeps the upper
        // limit from falling below 0 in a narrow bar, which std::clamp does not allow.
        _preview->move(std::clamp(left, 0, std::max(0, bar->width() - _preview->width())), y());
    }
    // May be called without a drag: deleting a null pointer does nothing, and the tab is just
    // painted again.
    void endDrag() {
        delete _preview;
        _preview = nullptr;
        update();
    }

    int _index;
    double _pressX = 0;
    double _grabOffset = 0;
    // A QPointer because the bar, as the parent, may delete the preview first; the destructor then
    // finds null instead of a dead pointer.
    QPointer<PeerTabDragPreview> _preview;
};

ActionIcon* action(const QString& icon, const QString& tooltip, std::function<void()> onTap) {
    auto button = new ActionIcon(icon, tooltip, std::move(onTap), false, Style::kActionIcon, Style::kActionBox);
    button->setOnPage(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLabel* plainLabel(const QString& text, const MenuTextStyle& style) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

MenuConfig peerMenuConfig() {
    MenuConfig config;
    config.rowHeight = 20;
    config.dividerHeight = 3;
    config.accentColor = QColor(0xFF0071FFu);
    return config;
}

// A radio entry's label: a mark while `isChosen` holds, kept up to date while the menu is open.
QWidget* radioLabel(const QString& text, const QString& icon, const MenuTextStyle& style,
                    Observable<bool>* chosen, const QString& tooltip = {}) {
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto mark = new SvgIcon(u":/assets/icons/check_circle.svg"_qs, 14, QColor(0xFF0071FFu));
    layout->addWidget(mark);
    if (!icon.isEmpty()) layout->addWidget(new SvgIcon(icon, 18, style.color));
    if (!text.isEmpty()) layout->addWidget(plainLabel(text, style));
    layout->addStretch();
    if (!tooltip.isEmpty()) row->setToolTip(tooltip);
    // An entry that is not chosen keeps a transparent mark instead of a hidden one, so its space
    // stays and the labels line up.
    const auto update = [mark, chosen] { mark->setColor(chosen->value() ? QColor(0xFF0071FFu) : QColor(Qt::transparent)); };
    update();
    // The mark is the context, so the connection ends with the label. `chosen` is a bare pointer,
    // and the caller has to keep it alive while the label exists.
    QObject::connect(chosen, &ObservableBase::changed, mark, update);
    return row;
}

} // namespace

PeerTabPage::PeerTabPage(WindowContext* context, QWidget* parent)
    : QWidget(parent), _context(context), _ffi(&context->registry().find<FFI>()), _model(_ffi->peerTabModel()) {
    setObjectName(u"PeerTabPage"_qs);
    // Comes before the bar is built, because the view button takes its first icon from the card
    // type loaded here.
    loadLocalOptions();
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    column->addSpacing(Style::kViewMargin);
    _viewHolder = new QWidget;
    _viewStack = new QStackedLayout(_viewHolder);
    column->addWidget(_viewHolder, 1);
    column->addSpacing(Style::kViewMargin);

    // "Edit Tag" waits for the current book's tags.
    connect(&_ffi->abModel(), &AbModel::booksChanged, this, &PeerTabPage::rebuildSelectionBar);
    connect(&_ffi->abModel().currentAbLoading, &ObservableBase::changed, this, &PeerTabPage::rebuildSelectionBar);
    // The signal does not say what changed, so every part is brought up to date. rebuildTabs() and
    // showCurrentView() compare first and keep what still fits, while the selection bar is made
    // anew each time.
    connect(&_model, &ForwardingSubModel::changed, this, [this] {
        rebuildTabs();
        rebuildSelectionBar();
        showCurrentView();
        updateActions();
    });
    rebuildTabs();
    rebuildSelectionBar();
    showCurrentView();
    updateActions();
}

void PeerTabPage::loadLocalOptions() {
    auto& core = _context->core();
    auto& settings = PeerViewSettings::of(_context);
    // With nothing stored the settings keep the value they already have.
    if (const QString type = core.getLocalFrontendOption(u"peer-card-ui-type"_qs); !type.isEmpty()) {
        bool isNumber = false;
        // "0" gives the grid and "1" the tiles; "2" and "abc" both end up as the list.
        const int index = type.toInt(&isNumber);
        // Anything but a decimal grid or tile index shows the list.
        settings.peerCardUiType.set(isNumber && index == 0   ? PeerUiType::grid
                                    : isNumber && index == 1 ? PeerUiType::tile
                                                             : PeerUiType::list);
    }
    // An unknown sort name is replaced in the settings and in the stored option too, so the next
    // start does not meet it again.
    if (!isKnownPeerSort(settings.peerSort.value())) {
        settings.peerSort.set(u"Remote ID"_qs);
        detach(core.setLocalFrontendOption(u"peer-sorting"_qs, u"Remote ID"_qs), u"peer-sorting: "_qs);
    }
}

// Builds two bars in one stack, of which updateActions() shows one. The normal bar is complete
// from here on and its buttons are only shown or hidden later; the selection bar stays empty until
// rebuildSelectionBar() fills it.
QWidget* PeerTabPage::buildTopBar() {
    auto bar = new QWidget;
    bar->setFixedHeight(Style::kBarHeight);
    _barStack = new QStackedLayout(bar);

    _normalBar = new QWidget;
    auto row = new QHBoxLayout(_normalBar);
    row->setContentsMargins(0, 0, Style::kRightMargin, 0);
    row->setSpacing(2);
    _tabBar = new QWidget;
    _tabBar->setObjectName(u"peerTabBar"_qs);
    _tabRow = new QHBoxLayout(_tabBar);
    _tabRow->setContentsMargins(0, 0, 0, 0);
    _tabRow->setSpacing(2);
    row->addWidget(_tabBar, 0);
    row->addStretch(1);
    row->addWidget(buildSearchBar());
    _abRefreshButton = makeAbRefreshButton(_context, _ffi->abModel());
    row->addWidget(_abRefreshButton);
    _groupRefreshButton = makeGroupRefreshButton(_context, _ffi->groupModel());
    row->addWidget(_groupRefreshButton);
    WindowUi* ui = _context->ui();
    _selectButton = action(u":/assets/icons/checkbox_outline.svg"_qs, ui->tr(u"Select"_qs),
                           [this] { _model.setMultiSelectionMode(true); });
    _selectButton->setObjectName(u"peerSelectButton"_qs);
    row->addWidget(_selectButton);
    auto& settings = PeerViewSettings::of(_context);
    _viewButton = action(uiTypeIcon(settings.peerCardUiType.value()), ui->tr(u"Change view"_qs),
                         [this] { detach(openViewMenu(_tapDown), u"view menu: "_qs); });
    _viewButton->setObjectName(u"peerViewButton"_qs);
    // The tap handler gets no position, so the press leaves it here for the menu to open at. The
    // sort button uses the same field, since one press comes before each tap.
    _viewButton->setOnTapDown([this](QPoint position) { _tapDown = position; });
    row->addWidget(_viewButton);
    // The icon follows the setting and not the menu, so a change made elsewhere shows as well.
    connect(&settings.peerCardUiType, &ObservableBase::changed, _viewButton, [this] {
        if (_context) _viewButton->setIconPath(uiTypeIcon(PeerViewSettings::of(_context).peerCardUiType.value()));
    });
    _sortButton = action(u":/assets/icons/sort.svg"_qs, ui->tr(u"Sort by"_qs),
                         [this] { detach(openSortMenu(_tapDown), u"sort menu: "_qs); });
    _sortButton->setObjectName(u"peerSortButton"_qs);
    _sortButton->setOnTapDown([this](QPoint position) { _tapDown = position; });
    row->addWidget(_sortButton);
    _toggleTagsButton = makeToggleTagsButton(_context, _ffi->abModel());
    row->addWidget(_toggleTagsButton);
    _barStack->addWidget(_normalBar);

    _selectionBar = new QWidget;
    _selectionBar->setObjectName(u"peerSelectionBar"_qs);
    _selectionRow = new QHBoxLayout(_selectionBar);
    _selectionRow->setContentsMargins(0, 0, Style::kRightMargin, 0);
    _barStack->addWidget(_selectionBar);
    return bar;
}

// Makes a search button and a search box that take turns in the same place, switched by
// setSearchExpanded().
QWidget* PeerTabPage::buildSearchBar() {
    auto holder = new QWidget;
    auto layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowUi* ui = _context->ui();
    _searchButton = action(u":/assets/icons/search.svg"_qs, ui->tr(u"Search"_qs), [this] { setSearchExpanded(true); });
    _searchButton->setObjectName(u"peerSearchButton"_qs);
    layout->addWidget(_searchButton);

    _searchBox = new QWidget;
    _searchBox->setObjectName(u"peerSearchBox"_qs);
    _searchBox->setFixedSize(Style::kSearchWidth, Style::kActionBox);
    auto box = new QHBoxLayout(_searchBox);
    box->setContentsMargins(6, 0, 2, 0);
    box->setSpacing(4);
    const auto& theme = MyTheme::theme(ui->brightness());
    auto lens = new SvgIcon(u":/assets/icons/search.svg"_qs, 14, theme.text);
    box->addWidget(lens);
    _searchField = new QLineEdit;
    _searchField->setObjectName(u"peerSearchField"_qs);
    QFont font = _searchField->font();
    font.setPixelSize(14);
    _searchField->setFont(font);
    auto& settings = PeerViewSettings::of(_context);
    // Set before textChanged is connected, so filling the field does not write the text back to
    // the settings.
    _searchField->setText(settings.peerSearchText.value());
    box->addWidget(_searchField, 1);
    auto close = action(u":/assets/icons/close.svg"_qs, ui->tr(u"Close"_qs), [this] {
        // Clearing a field that is already empty sends no signal, so the shared text is also reset
        // directly.
        _searchField->clear();
        if (_context) PeerViewSettings::of(_context).peerSearchText.set({});
        setSearchExpanded(false);
    });
    close->setObjectName(u"peerSearchClose"_qs);
    close->setFixedSize(22, 22);
    box->addWidget(close);
    // Run once now and again on each change of brightness. The box is the connection's context and
    // the captured field and icon are its children, so the connection does not outlast them.
    const auto styleBox = [box = _searchBox, field = _searchField, lens](Brightness brightness) {
        const auto& t = MyTheme::theme(brightness);
        // The selector names the box, so the fill and the round corners do not spread to its
        // children. It has to match the object name set above.
        box->setStyleSheet(u"#peerSearchBox { background: %1; border-radius: 14px; }"_qs.arg(cssColor(t.inputFill)));
        field->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0px; }"_qs);
        lens->setColor(t.text);
    };
    styleBox(ui->brightness());
    connect(ui, &WindowUi::brightnessChanged, _searchBox, styleBox);
    _searchField->setPlaceholderText(ui->tr(u"Search ID"_qs));
    // eventFilter() uses this to change the hint and select the text when the focus comes or goes.
    _searchField->installEventFilter(this);
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_context) PeerViewSettings::of(_context).peerSearchText.set(text);
    });
    layout->addWidget(_searchBox);
    _searchBox->hide();
    return holder;
}

// The box is made visible before the field gets the focus, so that the user can type at once.
// Closing leaves the text alone; emptying it is up to the close button.
void PeerTabPage::setSearchExpanded(bool expanded) {
    _searchButton->setVisible(!expanded);
    _searchBox->setVisible(expanded);
    if (expanded) _searchField->setFocus(Qt::OtherFocusReason);
}

// Brings the buttons in line with the model. The numbers of the buttons are compared in order with
// the visible tabs: 0, 1, 2 against 0, 2, 1 makes the whole row anew, while equal lists only
// update the checked states.
void PeerTabPage::rebuildTabs() {
    const auto shown = _model.visibleEnabledOrderedIndexs();
    QList<int> current;
    for (const auto& button : std::as_const(_tabButtons))
        if (button) current.append(static_cast<PeerTabButton*>(button.data())->index());
    if (current != shown) {
        // Later: the click or drop that changed the bar may still be inside one of them.
        for (const auto& button : std::as_const(_tabButtons)) {
            if (!button) continue;
            _tabRow->removeWidget(button);
            // The button lives on until the event loop deletes it, and would otherwise still be
            // seen beside its replacement.
            button->hide();
            button->deleteLater();
        }
        _tabButtons.clear();
        for (int index : shown) {
            auto button = new PeerTabButton(index, _model.tabTooltip(index, [this](const QString& text) {
                return _context ? _context->ui()->tr(text) : text;
            }));
            connect(button, &QAbstractButton::clicked, this, [this, index] {
                // With a fixed option the tab may not change. The click has already toggled the
                // button, so rebuildTabs() puts the checked state back.
                if (!_context || _context->core().mainIsOptionFixed(u"peer-tab-index"_qs)) {
                    rebuildTabs();
                    return;
                }
                handleTabSelection(index);
                detach(_context->core().setLocalFrontendOption(u"peer-tab-index"_qs, QString::number(index)),
                       u"peer-tab-index: "_qs);
            });
            button->onDropped = [this, index](int globalX) {
                // The new position counts the tabs left of the drop, the dragged one among them.
                int from = -1, to = 0;
                // Tabs 30 wide with gaps of 2 have their centres at 15, 47 and 79 from the first
                // one's edge. Dropping the first tab at 60 passes its own centre and the second,
                // which gives from 0 and to 2. The preview is gone by now, and the tab itself has
                // not moved, so it is counted at its old place.
                for (const auto& other : std::as_const(_tabButtons)) {
                    if (!other) continue;
                    const int otherIndex = static_cast<PeerTabButton*>(other.data())->index();
                    const int position = int(_model.visibleEnabledOrderedIndexs().indexOf(otherIndex));
                    if (otherIndex == index) from = position;
                    if (other->mapToGlobal(other->rect().center()).x() < globalX) ++to;
                }
                // After the drop's event: the reorder rebuilds the bar, this button included.
                QTimer::singleShot(0, this, [this, from, to] { _model.reorder(from, to); });
            };
            _tabRow->addWidget(button);
            _tabButtons.append(button);
        }
    }
    // Runs even when the row was kept, because the current tab may have changed. setChecked() does
    // not send clicked(), so this does not select a tab again.
    for (const auto& button : std::as_const(_tabButtons))
        if (button) button->setChecked(static_cast<PeerTabButton*>(button.data())->index() == _model.currentTab());
}

// Does the switch itself, without storing it; the click handler stores the option afterwards. A
// number outside 0 to kPeerTabCount - 1 is ignored.
void PeerTabPage::handleTabSelection(int index) {
    if (index < 0 || index >= kPeerTabCount) return;
    // The cached peers belong to the tab being left. They go before the switch, so that Select and
    // Select All do not work on the old tab's list. A click on the current tab keeps them.
    if (index != _model.currentTab()) _model.setCurrentTabCachedPeers({});
    _model.setCurrentTab(index);
    // Also needed for a click on the current tab, whose button has just unchecked itself.
    rebuildTabs();
    // The account tabs bring their lists up to date on every click of their tab (unforced).
    if (index == int(PeerTabIndex::ab)) detach(_ffi->abModel().pullAb(std::nullopt), u"pull ab: "_qs);
    if (index == int(PeerTabIndex::group)) detach(_ffi->groupModel().pull(false), u"pull group: "_qs);
}

// Makes the view for the current tab, or the blank area when no tab is visible. It keeps at most
// one view, so changing tabs means building the new one from scratch.
void PeerTabPage::showCurrentView() {
    const auto shown = _model.visibleEnabledOrderedIndexs();
    int tab = _model.currentTab();
    if (shown.isEmpty()) {
        // -1 stands for no tab at all and leads to the blank area below.
        tab = -1;
    } else if (!shown.contains(tab)) {
        qvLog(u"should not happen! currentTab not in visibleIndexs"_qs);
        // Shows tab 0 for the moment, until the model has been moved to the first visible tab.
        tab = 0;
        QPointer<PeerTabPage> self = this;
        // Put off because this method can run inside the model's changed signal, and setting the
        // tab right here would send the signal again from within it.
        QTimer::singleShot(0, this, [self, first = shown.first()] {
            if (self) self->_model.setCurrentTab(first);
        });
    }
    // The number alone is not enough: on the first run there is no view yet, whatever the number
    // says.
    if (tab == _shownTab && _currentView) return;
    _shownTab = tab;
    // Gone at once: a view left for later would go on matching every change of the search and sort.
    // Nothing that can switch tabs runs inside a view.
    delete _currentView;
    // Pointed to the view just deleted, and only the tabs up to lan set it again.
    _peersView = nullptr;
    if (tab < 0) {
        // Every tab hidden: a right click here brings the visibility menu.
        _currentView = new QWidget;
        // contextMenuEvent() recognises the blank area by this name, so the two have to stay the
        // same.
        _currentView->setObjectName(u"peersBlankArea"_qs);
    } else if (tab <= int(PeerTabIndex::lan)) {
        _peersView = new PeersView(_context, PeerTabIndex(tab));
        _currentView = _peersView;
    } else if (tab == int(PeerTabIndex::ab)) {
        // Logged out it shows its login prompt; logged in, the book's peers as cards.
        auto book = new AddressBook(_context, _ffi->abModel(), _ffi->userModel());
        book->setPeersView(new PeersView(_context, PeerTabIndex::ab));
        // The handler passes the window to the coroutine as a parameter, because a captured one
        // would not be sure to live until the login is done.
        connect(book, &AddressBook::loginRequested, this, [context = _context] {
            detach(
                [](QPointer<WindowContext> window) -> QCoro::Task<> {
                    if (window) co_await loginDialog(window);
                }(context),
                u"login: "_qs);
        });
        _currentView = book;
    } else {
        auto group = new MyGroup(_context);
        group->setPeersView(new PeersView(_context, PeerTabIndex::group));
        _currentView = group;
    }
    // A deleted widget leaves its layout by itself, so the stack holds just this view.
    _viewStack->addWidget(_currentView);
    _viewStack->setCurrentWidget(_currentView);
}

// Shows the buttons that suit the current tab and picks the bar. It only reads the model, so it
// can be called after any change.
void PeerTabPage::updateActions() {
    const int tab = _model.currentTab();
    // Without cached peers there is nothing to select, so the button goes.
    _selectButton->setVisible(!_model.currentTabCachedPeers().isEmpty());
    // The recent tab offers no sorting.
    _sortButton->setVisible(tab != int(PeerTabIndex::recent));
    _abRefreshButton->setVisible(tab == int(PeerTabIndex::ab));
    _groupRefreshButton->setVisible(tab == int(PeerTabIndex::group));
    _toggleTagsButton->setVisible(tab == int(PeerTabIndex::ab));
    _barStack->setCurrentWidget(_model.multiSelectionMode() ? _selectionBar : _normalBar);
}

// Empties the selection bar and fills it for the current tab and selection. It is called for
// changes in the address book too, as the buttons depend on its books and tags.
void PeerTabPage::rebuildSelectionBar() {
    // takeAt() hands over the layout item but the widget still belongs to the bar, so both are
    // deleted. For a stretch widget() is null, which delete accepts.
    while (auto* item = _selectionRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Outside selection mode the bar is not shown, so it stays empty.
    if (!_model.multiSelectionMode()) return;
    WindowUi* ui = _context->ui();
    const int tab = _model.currentTab();
    const auto& selected = _model.selectedPeers();
    if (!selected.isEmpty()) {
        // The group tab offers no deletion.
        if (tab != int(PeerTabIndex::group)) {
            auto remove = action(u":/assets/icons/delete.svg"_qs, ui->tr(u"Delete"_qs), [this] {
                if (!_context) return;
                QPointer<PeerTabPage> self = this;
                // Starts a new coroutine each time the dialog calls it. The page goes in as a
                // guarded parameter, since it may be gone before the user confirms.
                const auto submit = [self] {
                    return [](QPointer<PeerTabPage> page) -> QCoro::Task<> {
                        if (page) co_await page->deleteSelection();
                    }(self);
                };
                detach(deleteConfirmDialog(_context, submit, _context->ui()->tr(u"Delete"_qs), deletionDetails()),
                       u"delete selection: "_qs);
            });
            remove->setObjectName(u"selectionDelete"_qs);
            _selectionRow->addWidget(remove);
        }
        if (tab == int(PeerTabIndex::recent)) {
            auto fav = action(u":/assets/icons/star.svg"_qs, ui->tr(u"Add to Favorites"_qs),
                              [this] { detach(addSelectionToFav(), u"add selection to favorites: "_qs); });
            fav->setObjectName(u"selectionAddFav"_qs);
            _selectionRow->addWidget(fav);
        }
        const auto& ab = _ffi->abModel();
        QStringList writable = ab.addressBooksCanWrite();
        // The peers shown in the address book tab are from the current book, so it is no target
        // for them. If it is the only writable book, the button does not appear.
        if (tab == int(PeerTabIndex::ab)) writable.removeAll(ab.currentName.value());
        if (_ffi->userModel().isLogin() && !writable.isEmpty()) {
            auto addAb = action(u":/assets/icons/address_book.svg"_qs, ui->tr(u"Add to address book"_qs), [this] {
                // The selection holds pointers to the model's peers. The dialog gets its own
                // copies, because selection mode is left just below without waiting for it.
                PeerList copies;
                for (const auto& peer : _model.selectedPeers())
                    copies.append(Peer::copy(*peer));
                detach(addPeersToAbDialog(_context, _ffi->abModel(), _model.currentTab(), copies),
                       u"add selection to address book: "_qs);
                _model.setMultiSelectionMode(false);
            });
            _selectionRow->addWidget(addAb);
        }
        // Not in a read-only book, which would refuse the change.
        if (_ffi->userModel().isLogin() && tab == int(PeerTabIndex::ab) && !ab.currentAbTags().isEmpty() &&
            ab.current().canWrite()) {
            auto editTag = action(u":/assets/icons/tag.svg"_qs, ui->tr(u"Edit Tag"_qs), [this] {
                if (!_context) return;
                QPointer<PeerTabPage> self = this;
                // The selection stays while the dialog is open; editSelectionTags() reads it when
                // the tags are handed over.
                editAbTagDialog(_context, _ffi->abModel(), {}, [self](QStringList tags) {
                    return [](QPointer<PeerTabPage> page, QStringList chosen) -> QCoro::Task<> {
                        if (page) co_await page->editSelectionTags(chosen);
                    }(self, std::move(tags));
                });
            });
            editTag->setObjectName(u"selectionEditTag"_qs);
            _selectionRow->addWidget(editTag);
        }
    }
    _selectionRow->addStretch();
    auto count = new QLabel(QString::number(selected.size()) + u' ' + ui->tr(u"Selected"_qs));
    count->setObjectName(u"selectionCount"_qs);
    count->setTextFormat(Qt::PlainText);
    _selectionRow->addWidget(count);
    // With 3 of 5 peers selected the button is offered, and with 5 of 5 it is not.
    if (selected.size() < _model.currentTabCachedPeers().size()) {
        auto all = action(u":/assets/icons/select_all.svg"_qs, ui->tr(u"Select All"_qs), [this] { _model.selectAll(); });
        all->setObjectName(u"selectionSelectAll"_qs);
        _selectionRow->addWidget(all);
    }
    auto close = action(u":/assets/icons/close.svg"_qs, ui->tr(u"Close"_qs),
                        [this] { _model.setMultiSelectionMode(false); });
    close->setObjectName(u"selectionClose"_qs);
    _selectionRow->addWidget(close);
}

// What a deletion means depends on the tab: recent removes the peer, favourites only takes it off
// the stored list, and lan removes the discovered entry.
QCoro::Task<> PeerTabPage::deleteSelection() {
    QPointer<PeerTabPage> self = this;
    QPointer<WindowContext> context = _context;
    // The tab and the ids are taken before the first wait, because the user may switch tabs or
    // change the selection while the core works.
    const int tab = _model.currentTab();
    QStringList ids;
    for (const auto& peer : _model.selectedPeers())
        ids.append(peer->id);
    try {
        if (tab == int(PeerTabIndex::recent)) {
            for (const auto& id : ids) {
                co_await context->core().mainRemovePeer(id);
                // The window can go away between two removals; the remaining ids are then left as
                // they are.
                if (!context) co_return;
            }
            // The reload runs on its own, so the end of selection mode and the toast do not wait
            // for it.
            detach(context->core().mainLoadRecentPeers(), u"main_load_recent_peers: "_qs);
        } else if (tab == int(PeerTabIndex::fav)) {
            // The core takes the favourites as a whole list, so the list is read, shortened and
            // written back. An id that is not in it changes nothing.
            QStringList favs = co_await context->core().mainGetFav();
            if (!context) co_return;
            for (const auto& id : ids)
                favs.removeOne(id);
            co_await context->core().mainStoreFav(favs);
            if (!context) co_return;
            detach(context->core().mainLoadFavPeers(), u"main_load_fav_peers: "_qs);
        } else if (tab == int(PeerTabIndex::lan)) {
            for (const auto& id : ids) {
                co_await context->core().mainRemoveDiscovered(id);
                if (!context) co_return;
            }
            detach(context->core().mainLoadLanPeers(), u"main_load_lan_peers: "_qs);
        }
    } catch (...) {
        // The selection stays, so the user can try again.
        const QString error = currentExceptionText();
        qvLog(u"delete selection: "_qs + logText(error));
        if (context) showErrorToast(context->ui(), error);
        co_return;
    }
    // The members may be used only if the page still exists; the window is needed for the toast.
    if (!self || !context) co_return;
    _model.setMultiSelectionMode(false);
    if (tab != int(PeerTabIndex::ab)) showToast(context->ui(), context->ui()->tr(u"Successful"_qs));
}

// Gives the lines for the confirmation, starting with the count.
QStringList PeerTabPage::deletionDetails() const {
    const auto& selected = _model.selectedPeers();
    QStringList lines{QString::number(selected.size()) + u' ' + _context->ui()->tr(u"Selected"_qs)};
    // The peers are named only up to kNamedDeletions. One more and the count stands alone, so the
    // dialog does not grow with the selection.
    if (selected.size() <= kNamedDeletions)
        for (const auto& peer : selected)
            lines << displayPeerText(peerCardTitle(*peer));
    return lines;
}

// Sets the same tags for all selected peers with one call to the model. The ids are copied first,
// as the selection may change during the wait.
QCoro::Task<> PeerTabPage::editSelectionTags(QStringList tags) {
    QPointer<PeerTabPage> self = this;
    QPointer<WindowContext> context = _context;
    QPointer<AbModel> ab = &_ffi->abModel();
    QStringList ids;
    for (const auto& peer : _model.selectedPeers())
        ids.append(peer->id);
    // The model reports a failure itself; the selection then stays for another try.
    const bool changed = co_await ab->changeTagForPeers(ids, tags);
    if (!self || !context || !changed) co_return;
    _model.setMultiSelectionMode(false);
    showToast(context->ui(), context->ui()->tr(u"Successful"_qs));
}

// Works like the favourites part of deleteSelection(), reading the whole list and writing it back,
// and keeps the selection when that fails.
QCoro::Task<> PeerTabPage::addSelectionToFav() {
    QPointer<PeerTabPage> self = this;
    QPointer<WindowContext> context = _context;
    QStringList ids;
    for (const auto& peer : _model.selectedPeers())
        ids.append(peer->id);
    try {
        QStringList favs = co_await context->core().mainGetFav();
        if (!context) co_return;
        // Appends only what is missing and keeps the order: favourites a, b and a selection of b,
        // c are stored as a, b, c.
        for (const auto& id : ids)
            if (!favs.contains(id)) favs.append(id);
        co_await context->core().mainStoreFav(favs);
    } catch (...) {
        const QString error = currentExceptionText();
        qvLog(u"add selection to favorites: "_qs + logText(error));
        if (context) showErrorToast(context->ui(), error);
        co_return;
    }
    if (!self || !context) co_return;
    _model.setMultiSelectionMode(false);
    showToast(context->ui(), context->ui()->tr(u"Successful"_qs));
}

// Builds the menu with one entry for each sort type under a heading. A choice goes into the shared
// settings and is then stored as a local option.
QCoro::Task<> PeerTabPage::openSortMenu(QPoint globalPosition) {
    QPointer<PeerTabPage> self = this;
    WindowUi* ui = _context->ui();
    auto& settings = PeerViewSettings::of(_context);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    // A heading is an ordinary button entry with an empty action and a flag that holds false,
    // which keeps it from being chosen.
    const auto heading = [ui](const QString& text) {
        auto disabled = std::make_shared<Observable<bool>>(false);
        return std::make_shared<MenuEntryButton>(
            [text = ui->tr(text)](const MenuTextStyle& style) { return plainLabel(text, style); }, [] {},
            MenuEntryBase::Options{false, {}, disabled}, QMargins(12, 0, 12, 0));
    };
    entries << heading(u"Sort by"_qs);
    // Held by the entries' labels while the menu is open.
    auto marks = std::make_shared<QList<std::shared_ptr<Observable<bool>>>>();
    // The flags are appended in the order of peerSortTypes(), which the action below relies on.
    for (const QString& sort : peerSortTypes()) {
        auto chosen = std::make_shared<Observable<bool>>(settings.peerSort.value() == sort);
        marks->append(chosen);
        QPointer<PeerViewSettings> guard = &settings;
        // Both callbacks share ownership of the flags. This is what keeps them alive for
        // radioLabel(), which gets only a bare pointer.
        entries << std::make_shared<MenuEntryButton>(
            [text = ui->tr(sort), chosen, marks](const MenuTextStyle& style) {
                return radioLabel(text, {}, style, chosen.get());
            },
            [guard, sort, marks, context = _context] {
                if (!guard || !context) return;
                guard->peerSort.set(sort);
                // Flag and sort type are matched by position. Setting all of them moves the mark
                // within the open menu, as each one either becomes true or is cleared.
                for (int i = 0; i < marks->size(); ++i)
                    (*marks)[i]->set(peerSortTypes()[i] == sort);
                detach(context->core().setLocalFrontendOption(u"peer-sorting"_qs, sort), u"peer-sorting: "_qs);
            },
            MenuEntryBase::Options{false, {}, {}}, QMargins(12, 0, 12, 0));
    }
    auto rows = buildMenuRows(entries, this, peerMenuConfig());
    // The rectangle has no size, so the menu is placed by the point where the button was pressed.
    co_await showMenu(this, std::move(rows), QRectF(globalPosition, QSizeF()), 8.0);
    if (!self) co_return;
}

QCoro::Task<> PeerTabPage::openViewMenu(QPoint globalPosition) {
    QPointer<PeerTabPage> self = this;
    WindowUi* ui = _context->ui();
    auto& settings = PeerViewSettings::of(_context);
    // With a fixed option the menu still opens and marks the type in use, but its entries cannot
    // be chosen.
    const bool fixed = _context->core().mainIsOptionFixed(u"peer-card-ui-type"_qs);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    auto disabled = std::make_shared<Observable<bool>>(false);
    entries << std::make_shared<MenuEntryButton>(
        [text = ui->tr(u"Change view"_qs)](const MenuTextStyle& style) { return plainLabel(text, style); }, [] {},
        MenuEntryBase::Options{false, {}, disabled}, QMargins(12, 0, 12, 0));
    const std::array<std::pair<PeerUiType, const char16_t*>, 3> types{
        {{PeerUiType::grid, u"Big tiles"}, {PeerUiType::tile, u"Small tiles"}, {PeerUiType::list, u"List"}}};
    auto marks = std::make_shared<QList<std::shared_ptr<Observable<bool>>>>();
    // The flags are set once, from the type in use when the menu is built, and a choice does not
    // move the mark as it does in the sort menu.
    for (const auto& entry : types) {
        const PeerUiType type = entry.first; // named, not bound: some compilers refuse to capture bindings
        const char16_t* name = entry.second;
        auto chosen = std::make_shared<Observable<bool>>(settings.peerCardUiType.value() == type);
        marks->append(chosen);
        QPointer<PeerViewSettings> guard = &settings;
        const QString tooltip = ui->tr(QString::fromUtf16(name));
        entries << std::make_shared<MenuEntryButton>(
            [type, tooltip, chosen, marks](const MenuTextStyle& style) {
                auto label = radioLabel(tooltip, uiTypeIcon(type), style, chosen.get(), tooltip);
                label->setObjectName(u"viewEntry%1"_qs.arg(int(type)));
                return label;
            },
            [guard, type, context = _context] {
                if (!guard || !context) return;
                guard->peerCardUiType.set(type);
                // Stored as the number of the enum value. loadLocalOptions() reads 0 as grid, 1 as
                // tile and the rest as list, so the enum and that mapping have to stay in step.
                detach(context->core().setLocalFrontendOption(u"peer-card-ui-type"_qs, QString::number(int(type))),
                       u"peer-card-ui-type: "_qs);
            },
            MenuEntryBase::Options{true, {}, fixed ? disabled : nullptr}, QMargins(12, 0, 12, 0));
    }
    auto rows = buildMenuRows(entries, this, peerMenuConfig());
    co_await showMenu(this, std::move(rows), QRectF(globalPosition, QSizeF()), 8.0);
    if (!self) co_return;
}

// Offers a switch for each enabled tab. When all tabs are hidden the blank area opens this menu,
// which is the way to get them back.
QCoro::Task<> PeerTabPage::openVisibilityMenu(QPoint globalPosition) {
    QPointer<PeerTabPage> self = this;
    WindowUi* ui = _context->ui();
    const bool fixed = _context->core().mainIsOptionFixed(u"peer-tab-visible"_qs);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    auto disabled = std::make_shared<Observable<bool>>(false);
    // Goes through all tabs in the order of the bar and not just the visible ones, since a hidden
    // tab needs its switch too. Tabs that are not enabled are left out.
    for (int index : _model.tabOrder()) {
        if (!_model.isEnabled()[index]) continue;
        auto value = std::make_shared<Observable<bool>>(_model.isVisibleEnabled(index));
        QPointer<PeerTabModel> model = &_model;
        entries << std::make_shared<MenuEntrySwitchSync>(
            ui->tr(PeerTabModel::tabName(index)), value,
            [model, index](bool visible) -> QCoro::Task<> {
                // Changing the model is enough: its signal makes the page rebuild the row of tabs
                // and, if needed, the view.
                if (model) model->setTabVisible(index, visible);
                co_return;
            },
            MenuEntryBase::Options{false, {}, fixed ? disabled : nullptr}, QMargins(12, 0, 12, 0));
    }
    auto rows = buildMenuRows(entries, this, peerMenuConfig());
    co_await showMenu(this, std::move(rows), QRectF(globalPosition, QSizeF()), 8.0);
    if (!self) co_return;
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _searchField && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint only while the field does not have the focus; the whole text selected either way.
        const bool focused = event->type() == QEvent::FocusIn;
        _searchField->setPlaceholderText(focused || !_context ? QString() : _context->ui()->tr(u"Search ID"_qs));
        // Runs after the event, because QLineEdit still sets its own cursor and selection while it
        // handles the focus and the mouse press that brought it. The field is the timer's context,
        // so nothing runs if it is deleted first.
        QTimer::singleShot(0, _searchField, [field = _searchField] { field->selectAll(); });
    }
    // The event is only watched here; the field still gets it and handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

void PeerTabPage::contextMenuEvent(QContextMenuEvent* event) {
    // The tab bar and the blank peer area (all tabs hidden) offer the visibility menu.
    const QPoint local = event->pos();
    QWidget* under = childAt(local);
    // childAt() returns the innermost widget, so a click on a tab gives the button and its
    // ancestors have to be tested as well. The normal bar counts only when hit itself: its empty
    // stretch opens the menu, its action buttons do not.
    const bool onBar = under && (under == _tabBar || _tabBar->isAncestorOf(under) || under == _normalBar);
    const bool onBlank = under && _currentView && _currentView->objectName() == u"peersBlankArea"_qs &&
                         (under == _currentView || _currentView->isAncestorOf(under));
    // A request from the keyboard opens the menu whatever lies at its position, so the tabs can be
    // shown or hidden without a mouse.
    if (event->reason() == QContextMenuEvent::Mouse && !onBar && !onBlank) return;
    event->accept();
    detach(openVisibilityMenu(event->globalPos()), u"tab visibility menu: "_qs);
}
