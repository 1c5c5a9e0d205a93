/*
 * Shows the peers of one tab as painted cards, turns mouse and keyboard input on them into
 * connects, menus and selection, and keeps their online state asked for. The list reports gestures
 * as row numbers; the view looks the row up in its model and acts on the peer. Tab data comes from
 * the window's FFI models, passes the tab's filter, and ends in onReloaded(), which picks the page
 * to show and reports the shown peers to the tab model. Layout, scroll and resize changes feed the
 * ids on screen to the poller, whose timer runs between show and hide.
 */
#include "common/widgets/peers_view.h"

#include "common/my_theme.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_card_accessible.h"
#include "common/widgets/ab_address_book.h"
#include "common/widgets/peer_card_menu.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/tag_painter.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/model.h"
#include "utils/text_formats.h"
#include "window_context.h"
#include "window_ui.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

FFI* windowFfi(WindowContext* context) {
    // A null context gives null, so the slots that may run after the context has gone test this
    // result before using it.
    return context ? context->registry().findOrNull<FFI>() : nullptr;
}

Peers& peersOf(FFI& ffi, PeerTabIndex tab) {
    switch (tab) {
    case PeerTabIndex::fav:
        return ffi.favoritePeersModel();
    case PeerTabIndex::lan:
        return ffi.lanPeersModel();
    case PeerTabIndex::ab:
        return *ffi.abModel().peersModel();
    case PeerTabIndex::group:
        return ffi.groupModel().peersModel();
    default:
        // The recent tab has no case of its own: it lands here, as does a value not named above.
        return ffi.recentPeersModel();
    }
}

// The account tabs show part of their list: the book's selected tags, the group's selection.
std::function<bool(const Peer&)> filterOf(FFI& ffi, PeerTabIndex tab) {
    if (tab == PeerTabIndex::ab) {
        // The filter is stored in the model and may outlive the book model, hence the weak
        // pointer; once it is null, all peers pass. Book, tags and mode are read at the time of
        // the call, so a change there needs a rematch but no new filter.
        QPointer<AbModel> ab = &ffi.abModel();
        return [ab](const Peer& peer) {
            return !ab || peerHasSelectedTags(peer, ab->current().selectedTags.value(), ab->filterByIntersection.value());
        };
    }
    if (tab == PeerTabIndex::group) {
        QPointer<GroupModel> groups = &ffi.groupModel();
        return [groups](const Peer& peer) { return !groups || groups->passesFilter(peer); };
    }
    // An empty function stands for no filter: the other tabs aren't narrowed by a selection.
    return {};
}

} // namespace

PeerCardList::PeerCardList(PeerCardDelegate* delegate, QWidget* parent) : QListView(parent), _delegate(delegate) {
    // An item view doesn't take ownership of its delegate, so the list becomes its parent and
    // deletes it.
    delegate->setParent(this);
    setItemDelegate(delegate);
    // The view may take one item's size for all of them, which spares a size query per row. It
    // holds because a card style gives one cell size at a time.
    setUniformItemSizes(true);
    // Qt's own selection stays off, since picked peers are kept in the tab model. The current
    // index still works and marks the keyboard's card.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a button is down, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"QListView { background: transparent; border: none; }"_qs);
    verticalScrollBar()->setSingleStep(20);
    setUiType(PeerUiType::grid);
    installPeerCardAccessible();
}

void PeerCardList::setUiType(PeerUiType type) {
    // Style and width go to the delegate first, because cellSize() and the layout below are read
    // from it.
    _delegate->setUiType(type);
    _delegate->setListWidth(viewport()->width());
    const bool isList = type == PeerUiType::list;
    setFlow(isList ? QListView::TopToBottom : QListView::LeftToRight);
    setWrapping(!isList);
    // Re-lays the rows out with the new cell size.
    setGridSize(_delegate->cellSize());
    // An empty grid size switches the grid off again, so the layout that follows takes its cells
    // from the delegate's size hints.
    setGridSize(QSize());
    doItemsLayout();
    // A new style puts other rows on screen without a scroll or a resize, so listeners are told
    // here.
    emit visibleRowsChanged();
}

// Works out a range of lines from the scroll position, then tests the cards in it, so the cost
// depends on the screen and not on the list's length. With 3 columns, cells 100 high, a viewport
// 300 high and a scroll of 500, the lines are 4 to 9 and the rows tested 12 to 29. The cell height
// must be above zero, and in the grid the width too, since both divide.
QList<int> PeerCardList::visibleRows() const {
    QList<int> rows;
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0) return rows;
    const QSize cell = _delegate->cellSize();
    const QRect area = viewport()->rect();
    // A viewport narrower than a cell divides to 0; the lower bound keeps one column.
    const int columns = _delegate->uiType() == PeerUiType::list ? 1 : std::max(1, area.width() / cell.width());
    // This is a pixel offset because the list scrolls per pixel; in per-item mode the division by
    // the cell height would be wrong.
    const int top = verticalScrollBar()->value();
    const int firstLine = std::max(0, top / cell.height() - 1);
    const int lastLine = (top + area.height()) / cell.height() + 1;
    for (int row = firstLine * columns; row < std::min(count, (lastLine + 1) * columns); ++row) {
        // visualRect() already has the scroll offset taken off, so the card can be compared with
        // the viewport's own rectangle. This drops the spare line at either end and cards whose
        // gap alone is on screen.
        const QRect card = _delegate->cardRect(visualRect(model()->index(row, 0)));
        if (card.intersects(area)) rows.append(row);
    }
    return rows;
}

QRect PeerCardList::trailingRectGlobal(int row) const {
    const QRect local = _delegate->trailingRect(visualRect(model()->index(row, 0)));
    return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PeerCardList::cardRowAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return -1;
    return _delegate->cardRect(visualRect(index)).contains(position) ? index.row() : -1;
}

bool PeerCardList::isOnTrailing(int row, const QPoint& position) const {
    // The row test comes first, so -1 from cardRowAt() never reaches the model.
    return row >= 0 && _delegate->trailingRect(visualRect(model()->index(row, 0))).contains(position);
}

void PeerCardList::mousePressEvent(QMouseEvent* event) {
    const int row = cardRowAt(event->position().toPoint());
    // The base class doesn't get this event, so the current card and the focus are set by hand.
    // This happens for all buttons; the rest of the method is for the left one.
    if (row >= 0) setCurrentIndex(model()->index(row, 0));
    setFocus(Qt::MouseFocusReason);
    // A new press of any button drops a trailing press still waiting for its release, so that one
    // no longer opens a menu.
    _pressedTrailingRow = -1;
    if (event->button() != Qt::LeftButton || row < 0) {
        event->accept();
        return;
    }
    // The menu opens at the press, also when the pointer moves before the release. A check box
    // only selects.
    if (!_delegate->showsCheckBoxes() && isOnTrailing(row, event->position().toPoint())) {
        // The press just records the row and the global point; mouseReleaseEvent() sends the
        // request with this point, wherever the pointer is by then.
        _pressedTrailingRow = row;
        _pressPosition = event->globalPosition();
    }
    // Sent for a left press anywhere on a card, its trailing control included, with or without
    // check boxes. The list keeps no selection itself.
    emit selectRequested(row);
    event->accept();
}

void PeerCardList::mouseReleaseEvent(QMouseEvent* event) {
    const int row = _pressedTrailingRow;
    // Cleared before the signal goes out, so one press gives at most one menu. The release of
    // another button clears it too, without a menu.
    _pressedTrailingRow = -1;
    event->accept();
    if (row >= 0 && event->button() == Qt::LeftButton) emit menuRequested(row, _pressPosition);
}

void PeerCardList::mouseDoubleClickEvent(QMouseEvent* event) {
    // While selecting, the second of two quick clicks is a click of its own.
    if (_delegate->showsCheckBoxes()) {
        // Qt delivers the second press of a quick pair as a double click instead of a press.
        // Unless passed on, two fast clicks would count as one.
        mousePressEvent(event);
        return;
    }
    const int row = cardRowAt(event->position().toPoint());
    event->accept();
    if (row < 0 || event->button() != Qt::LeftButton) return;
    // The first click of the pair has already asked for the menu, so the second must not connect
    // as well.
    if (isOnTrailing(row, event->position().toPoint())) return;
    emit connectRequested(row);
}

void PeerCardList::mouseMoveEvent(QMouseEvent* event) {
    setHoveredRow(cardRowAt(event->position().toPoint()));
    event->accept();
}

void PeerCardList::leaveEvent(QEvent* event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

void PeerCardList::setHoveredRow(int row) {
    // Moves within one card end here, so a repaint happens only when the hovered row changes. -1
    // means no card.
    if (row == _hoveredRow) return;
    _hoveredRow = row;
    _delegate->setHoveredRow(row);
    viewport()->update();
}

void PeerCardList::keyPressEvent(QKeyEvent* event) {
    // With no current card the keys below are still accepted but emit nothing.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0) emit connectRequested(row);
        event->accept();
        return;
    case Qt::Key_Menu:
        // A key has no pointer position, so the menu opens at the middle of the card's trailing
        // control.
        if (row >= 0) emit menuRequested(row, trailingRectGlobal(row).center());
        event->accept();
        return;
    case Qt::Key_Space:
        if (row >= 0) emit selectRequested(row);
        event->accept();
        return;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier) {
            if (row >= 0) emit menuRequested(row, trailingRectGlobal(row).center());
            event->accept();
            return;
        }
        // F10 without Shift goes on to the base class.
        break;
    default:
        break;
    }
    // The first arrow key picks the first card.
    if (row < 0 && model() && model()->rowCount() > 0 &&
        (event->key() == Qt::Key_Down || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
         event->key() == Qt::Key_Left)) {
        setCurrentIndex(model()->index(0, 0));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PeerCardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only list cards take their width from the viewport. The grid keeps its cell size and is
    // wrapped anew by the Adjust resize mode.
    if (_delegate->uiType() == PeerUiType::list) {
        _delegate->setListWidth(viewport()->width());
        doItemsLayout();
    }
    emit visibleRowsChanged();
}

bool PeerCardList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = cardRowAt(help->pos());
        const auto* peers = qobject_cast<const PeersViewModel*>(model());
        // A model of another type casts to null and a point in a gap gives row -1; both end in no
        // peer, and the tip is hidden.
        const auto peer = peers && row >= 0 ? peers->peerAt(row) : nullptr;
        const QString text = peer ? plainToolTip(peerCardTagTooltip(*peer, _tagsLabel)) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Handled here even without text, so the base view doesn't go on to show a tool tip of its
        // own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void PeerCardList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Sent after the base call, when the rows are at their new places and visibleRows() gives the
    // new answer.
    emit visibleRowsChanged();
}

PeersView::PeersView(WindowContext* context, PeerTabIndex tab, QWidget* parent)
    : QWidget(parent), _context(context), _tab(tab),
      _poller(
          [context = QPointer<WindowContext>(context)](const QStringList& ids) {
              if (context) detach(context->core().queryOnlines(ids), u"query_onlines: "_qs);
          },
          0) {
    setObjectName(u"PeersView"_qs);
    // Must run before anything calls now(), which reads the time elapsed since this point.
    _clock.start();
    FFI* ffi = windowFfi(context);
    auto& settings = PeerViewSettings::of(context);
    auto& tabModel = ffi->peerTabModel();
    _model = new PeersViewModel(peersOf(*ffi, tab), tab, settings, filterOf(*ffi, tab), this);
    // Needs _model, which it rematches at once on the address book tab. _list doesn't exist yet,
    // so the slots made there may use it only when a later signal arrives.
    followFilter(*ffi);
    _model->storeFallbackSort = [context = QPointer<WindowContext>(context)](const QString& sort) {
        if (context)
            detach(context->core().setLocalFrontendOption(u"peer-sorting"_qs, sort), u"peer-sorting: "_qs);
    };
    const bool hideUsername =
        context->core().mainGetBuildinOption(u"hide-username-on-card"_qs) == u"Y"_qs;
    auto delegate = new PeerCardDelegate(tabModel, hideUsername);
    delegate->setTagColor(currentAbTagColors(ffi->abModel()));
    _list = new PeerCardList(delegate);
    _list->setObjectName(u"peerCards"_qs);
    _list->setAccessibleName(context->ui()->tr(PeerTabModel::tabName(int(tab))));
    _list->setTagsLabel(context->ui()->tr(u"Tags"_qs));
    _list->setMoreLabel(context->ui()->tr(u"More"_qs));
    _list->setModel(_model);

    _emptyTip = new QWidget;
    _emptyTip->setObjectName(u"peersEmptyTip"_qs);
    auto tipColumn = new QVBoxLayout(_emptyTip);
    tipColumn->addStretch();
    const auto& theme = MyTheme::theme(context->ui()->brightness());
    auto face = new SvgIcon(u":/assets/icons/sad_face.svg"_qs, 40, theme.tabLabel);
    tipColumn->addWidget(face, 0, Qt::AlignHCenter);
    tipColumn->addSpacing(10);
    _emptyText = new QLabel;
    _emptyText->setObjectName(u"peersEmptyText"_qs);
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    tipColumn->addWidget(_emptyText);
    tipColumn->addStretch();
    // Both widgets become descendants of the view through the stack, and the connection has the
    // view as its context, so the plain pointers serve for as long as it does.
    const auto colourTip = [face, text = _emptyText](Brightness brightness) {
        const QColor colour = MyTheme::theme(brightness).tabLabel;
        face->setColor(colour);
        text->setStyleSheet(u"color: %1;"_qs.arg(cssColor(colour)));
    };
    // The signal reports changes only, so the first colours are set by a direct call.
    colourTip(context->ui()->brightness());
    connect(context->ui(), &WindowUi::brightnessChanged, this, colourTip);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_list);
    _stack->addWidget(_emptyTip);

    connect(_model, &PeersViewModel::reloaded, this, &PeersView::onReloaded);
    // A list loaded again while the keyboard moves over it keeps the card the keyboard is on.
    connect(_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The id is kept rather than the row, because rows shift when the list is refilled.
        _currentIdBeforeReset = _list->currentIndex().data(PeersViewModel::IdRole).toString();
    });
    // Has to be connected after setModel(): slots run in connection order, so the view clears its
    // current index first and this one then restores it. A card that moved from row 4 to row 2 is
    // current at row 2; if its id is gone, no card is current.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        const auto row = _currentIdBeforeReset.isEmpty() ? -1 : _model->shownIds().indexOf(_currentIdBeforeReset);
        _currentIdBeforeReset.clear();
        if (row >= 0) _list->setCurrentIndex(_model->index(int(row)));
    });
    connect(_model, &QAbstractItemModel::dataChanged, this, [this] { _list->viewport()->update(); });
    connect(_list, &PeerCardList::visibleRowsChanged, this, &PeersView::updateVisible);
    connect(_list, &PeerCardList::connectRequested, this, [this](int row) {
        if (auto peer = _model->peerAt(row); peer && _context) {
            auto* ffi = windowFfi(_context);
            // Covers Enter while peers are being picked.
            if (ffi && ffi->peerTabModel().multiSelectionMode()) return;
            detach(connectInPeerTab(_context, this, *peer, _tab, {}), u"connect: "_qs);
        }
    });
    connect(_list, &PeerCardList::selectRequested, this, [this](int row) {
        auto* ffi = windowFfi(_context);
        if (auto peer = _model->peerAt(row); peer && ffi) ffi->peerTabModel().select(peer);
    });
    connect(_list, &PeerCardList::menuRequested, this, &PeersView::openMenu);
    // The picked peers are kept in the tab model, so its changes must repaint cards whose own data
    // hasn't changed.
    connect(&tabModel, &ForwardingSubModel::changed, _list->viewport(), qOverload<>(&QWidget::update));
    connect(&settings.peerCardUiType, &ObservableBase::changed, this, &PeersView::applyUiType);
    if (auto window = MainWindowManager::of(context->engine())) {
        connect(window, &TopLevelWindow::windowEvent, this, [this](WindowEvent event) {
            if (event == WindowEvent::focused) _poller.onWindowFocus();
            if (event == WindowEvent::restored) _poller.onWindowRestore(now());
            if (event == WindowEvent::blurred) _poller.onWindowBlur(now());
        });
    }
    _pollTimer.setInterval(int(OnlinePoller::kTickMs));
    connect(&_pollTimer, &QTimer::timeout, this, [this] { _poller.tick(now()); });

    // The style comes first, so the rows are laid out with the right cells. onReloaded() is called
    // by hand because reloads from before the connections above were missed; it shows what the
    // model already holds while the load runs.
    applyUiType();
    onReloaded();
    loadFromCore();
}

PeersView::~PeersView() = default;

void PeersView::followFilter(FFI& ffi) {
    if (_tab == PeerTabIndex::group) {
        auto& groups = ffi.groupModel();
        for (ObservableBase* value : std::initializer_list<ObservableBase*>{
                 &groups.selectedAccessibleItemName, &groups.isSelectedDeviceGroup, &groups.searchAccessibleItemNameText})
            connect(value, &ObservableBase::changed, _model, &PeersViewModel::rematch);
    }
    // Recent, favourites and discovered peers have no selection to follow.
    if (_tab != PeerTabIndex::ab) return;
    auto& ab = ffi.abModel();
    connect(&ab.filterByIntersection, &ObservableBase::changed, _model, &PeersViewModel::rematch);
    // The selected tags belong to the current book: followed anew when the book changes.
    auto links = std::make_shared<QPointer<QObject>>();
    // One helper object is the context of all connections to the current book, so deleting it cuts
    // them together before the next book is linked. The shared pointer lets each run find the
    // helper of the run before; the weak pointer inside is null if the view has already deleted
    // it, and the delete then does nothing.
    const auto follow = [this, links, model = QPointer<AbModel>(&ab)] {
        delete links->data();
        if (!model) return;
        *links = new QObject(this);
        connect(&model->current().selectedTags, &ObservableBase::changed, links->data(),
                [this] { _model->rematch(); });
        connect(&model->current().tagColors, &ObservableBase::changed, links->data(),
                [this] { _list->viewport()->update(); });
        // An edit that only tells the book (an alias, a note) reloads the cards from it too.
        connect(&model->current(), &BaseAb::peersChanged, links->data(), [model] {
            if (model) model->refreshTab();
        });
        // The new book brings its own selected tags, so the cards are matched again without
        // waiting for a tag change.
        _model->rematch();
    };
    connect(&ab, &AbModel::booksChanged, this, follow);
    follow();
}

void PeersView::loadFromCore() {
    if (!_context) return;
    auto& core = _context->core();
    switch (_tab) {
    case PeerTabIndex::recent:
        detach(core.mainLoadRecentPeers(), u"main_load_recent_peers: "_qs);
        break;
    case PeerTabIndex::fav:
        detach(core.mainLoadFavPeers(), u"main_load_fav_peers: "_qs);
        break;
    case PeerTabIndex::lan:
        // The context is a parameter and not a capture: parameters are copied into the coroutine's
        // frame, while captures would go with the temporary lambda at the end of this statement,
        // before the coroutine resumes.
        detach(
            [](QPointer<WindowContext> context) -> QCoro::Task<> {
                co_await context->core().mainLoadLanPeers();
                // Discovery starts after the load has finished. The context is tested again
                // because the window may have closed during the wait.
                if (context) co_await context->core().mainDiscover();
            }(_context),
            u"main_load_lan_peers: "_qs);
        break;
    default:
        break;
    }
}

void PeersView::applyUiType() {
    if (!_context) return;
    _list->setUiType(PeerViewSettings::of(_context).peerCardUiType.value());
}

void PeersView::showEmptyOrList() {
    // The choice of page depends on the source and not on the number of shown cards.
    const bool empty = _model->isSourceEmpty();
    _emptyText->setText(_context ? _context->ui()->tr(_model->emptyTip()) : _model->emptyTip());
    _stack->setCurrentWidget(empty ? _emptyTip : static_cast<QWidget*>(_list));
}

void PeersView::onReloaded() {
    showEmptyOrList();
    if (auto* ffi = windowFfi(_context)) ffi->peerTabModel().setCurrentTabCachedPeers(_model->shown());
    // After the list has laid the new rows out.
    QPointer<PeersView> self = this;
    // A zero timer fires once control is back in the event loop. The visible ids are set before
    // the query, so it asks about the new cards and not those from before the reload.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->updateVisible();
        self->_poller.queryNow(true, self->now());
    });
}

void PeersView::updateVisible() {
    QStringList ids;
    // visibleRows() stays below the model's row count, and peerAt() is relied on to give a peer
    // for such a row.
    for (int row : _list->visibleRows())
        ids.append(_model->peerAt(row)->id);
    _poller.setVisibleIds(ids, now());
}

void PeersView::openMenu(int row, QPointF globalPosition) {
    // The shared pointer keeps this peer alive for the open menu, even when a reload replaces the
    // rows.
    auto peer = _model->peerAt(row);
    if (!peer || !_context) return;
    detach(showPeerCardMenu(_context, this, peer, _tab, globalPosition), u"peer card menu: "_qs);
}

QCoro::Task<> PeersView::startPolling() {
    if (_serverAsked || !_context) co_return;
    // Set before the wait, so hiding and showing the view in the meantime doesn't ask a second
    // time. The question is put once per view.
    _serverAsked = true;
    QPointer<PeersView> self = this;
    const bool isPublic = co_await _context->core().mainIsUsingPublicServer();
    // The view may be destroyed while the answer is on its way, and _poller is part of it.
    if (!self) co_return;
    _poller.setUsingPublicServer(isPublic);
}

void PeersView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    detach(startPolling(), u"main_is_using_public_server: "_qs);
    // The timer doesn't wait for the server answer; ticks before it run with the poller's initial
    // setting.
    _pollTimer.start();
}

void PeersView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No queries for a page nobody sees.
    _pollTimer.stop();
}
