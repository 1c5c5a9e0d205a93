/*
 * Builds one session's floating toolbar from a button strip and a handle bar, and keeps its place,
 * visibility and auto-collapse in step with shared observable state. Changes of dock edge,
 * collapse, fullscreen, display or privacy state arrive as signals and end in relayout(), which
 * arranges both parts and moves the widget to the offset the docking object computes. Page resizes
 * and presses on the handle's grip come in through one event filter; a grip press that travels far
 * enough becomes a drag, previewed while it lasts and committed on release. A countdown collapses
 * the strip while the pointer is over the remote image.
 */
#include "desktop/widgets/toolbar/remote_toolbar.h"

#include "common/my_theme.h"
#include "common/shared_state.h"
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "desktop/widgets/toolbar/toolbar_constants.h"
#include "desktop/widgets/toolbar/toolbar_handle_bar.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "window_context.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace {
// The countdown used outside tests: a single-shot timer, so each restart() yields at most one
// expiry, and a restart while it runs begins the full delay again.
class TimerCountdown : public ToolbarCountdown {
public:
    TimerCountdown() {
        _timer.setSingleShot(true);
        _timer.setInterval(kToolbarAutoCollapseDelay);
        // The timer is its own context object, so the connection that captures `this` ends
        // together with the member it belongs to.
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            if (onExpired) onExpired();
        });
    }
    void restart() override { _timer.start(); }

private:
    QTimer _timer;
};

// The strip's surface: the menu background inside a 1-pixel border with rounded corners. The toolbar
// floats over the session's picture and is repainted with each frame beneath it: the surface is drawn
// once per size, colours and pixel ratio, and copied at each paint.
class StripFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Redraws the cached surface when size, pixel ratio or either colour differs from the last
    // drawing; otherwise a paint is one pixmap copy. A new input to the drawing must join this
    // test, or the strip would keep its old look.
    void paintEvent(QPaintEvent*) override {
        const QColor fill = MyTheme::theme(MyTheme::brightnessOf(this)).menuBackground;
        const QColor border = MyTheme::color(this).toolbarBorder;
        const qreal ratio = devicePixelRatioF();
        if (_surface.deviceIndependentSize() != QSizeF(size()) || _surface.devicePixelRatio() != ratio ||
            fill != _fill || border != _border) {
            _fill = fill;
            _border = border;
            // Allocated in device pixels and then tagged with the ratio, so that painting stays in
            // widget coordinates: a 300x40 strip at ratio 1.5 gets a 450x60 pixmap that still
            // measures 300x40.
            _surface = QPixmap(size() * ratio);
            _surface.setDevicePixelRatio(ratio);
            _surface.fill(Qt::transparent);
            QPainter painter(&_surface);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // A 1-pixel pen is centred on its path, so the half-pixel inset puts the outline
            // exactly on the outermost pixels instead of cutting half of it off.
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ToolbarTheme::kStripRadius,
                                ToolbarTheme::kStripRadius);
            painter.fillPath(path, fill);
            painter.setPen(QPen(border, 1));
            painter.drawPath(path);
        }
        QPainter(this).drawPixmap(0, 0, _surface);
    }

private:
    QPixmap _surface;
    QColor _fill;
    QColor _border;
};

// Where a dragged toolbar will land: the primary colour, faint, inside a stronger outline.
class DragPreview : public QWidget {
public:
    explicit DragPreview(QWidget* parent) : QWidget(parent) {
        setObjectName(u"toolbarDragPreview"_qs);
        // The preview lies over the page during a drag and must not take pointer events from what
        // is beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor primary = MyTheme::theme(MyTheme::brightnessOf(this)).primary;
        QColor fill = primary;
        fill.setAlphaF(ToolbarTheme::kPreviewFillOpacity);
        QColor border = primary;
        border.setAlphaF(ToolbarTheme::kPreviewBorderOpacity);
        // Half the pen's width, which keeps the whole outline inside the widget.
        const double inset = ToolbarTheme::kPreviewBorderWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ToolbarTheme::kPreviewRadius,
                            ToolbarTheme::kPreviewRadius);
        painter.fillPath(path, fill);
        painter.setPen(QPen(border, ToolbarTheme::kPreviewBorderWidth));
        painter.drawPath(path);
    }
};

// Reads a local option as a switch: the exact value "Y" is on. A missing context, an unbound
// bridge or a failing read counts as off, and the failure is logged instead of reaching the layout
// code that asks.
bool localOptionOn(WindowContext* context, const char* key) {
    if (!context || !context->platformFFI().hasBind()) return false;
    try {
        return context->core().mainGetLocalOption(QString::fromLatin1(key)) == u"Y"_qs;
    } catch (...) {
        qvLog(u"Failed to read "_qs + QString::fromLatin1(key) + u": "_qs + currentExceptionLogText());
        return false;
    }
}
} // namespace

// The order of the steps matters: relayout() uses the strip, the monitor menu and the handle bar
// without null checks, so nothing that leads to it may run before all three exist. The docking
// object comes first because the strip reads its edge while being built.
RemoteToolbar::RemoteToolbar(WindowContext* context, QString peerId, FFI* ffi, ToolbarState* state, QWidget* page)
    : QWidget(page), _context(context), _peerId(std::move(peerId)), _ffi(ffi), _state(state), _page(page),
      _docking(new ToolbarDocking(context, ffi, this)) {
    setObjectName(u"remoteToolbar"_qs);
    // A child of the page, not of the toolbar, since it is drawn at the landing place, outside the
    // toolbar's own rectangle. The destructor therefore has to delete it.
    _preview = new DragPreview(page);
    _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Ties the widget's size to the layout's size hint, so buttons that appear or vanish resize
    // the toolbar by themselves and resizeEvent() puts it back in place.
    _layout->setSizeConstraint(QLayout::SetFixedSize);

    _strip = new StripFrame(this);
    _strip->setObjectName(u"toolbarStrip"_qs);
    _stripLayout = new QBoxLayout(QBoxLayout::LeftToRight, _strip);
    _stripLayout->setSpacing(0);
    buildStrip();

    // The callbacks below hold this guarded pointer, which turns null when the toolbar is
    // destroyed, so a late call does nothing.
    QPointer<RemoteToolbar> self = this;
    ToolbarHandleBar::Actions actions;
    actions.toggleFullscreen = [self] {
        if (self && self->_context) self->setFullscreen(!self->_context->stateGlobal().fullscreen().value());
    };
    actions.minimize = [self] {
        if (self) self->minimize();
    };
    actions.toggleCollapse = [self] {
        if (self && self->_state && self->_ffi) self->_state->switchCollapse(self->_ffi->sessionId());
    };
    _handle = new ToolbarHandleBar(std::move(actions), this, this);
    _minimizedMonitorSwitch = new MinimizedMonitorSwitchButton(MonitorSession(context, _peerId, ffi));
    _handle->setMonitorSwitch(_minimizedMonitorSwitch);
    // Two objects share eventFilter(): the grip, for dragging, and the page, for its resizes.
    _handle->grip()->installEventFilter(this);
    page->installEventFilter(this);
    setCountdown(std::make_unique<TimerCountdown>());

    const auto relayoutLater = [self] {
        if (self) self->relayout();
    };
    connect(&_docking->dockEdge, &ObservableBase::changed, this, relayoutLater);
    connect(&_docking->dockFraction, &ObservableBase::changed, this, relayoutLater);
    connect(&_docking->dockingReady, &ObservableBase::changed, this, &RemoteToolbar::updateVisibility);
    connect(&_docking->previewEdge, &ObservableBase::changed, this, &RemoteToolbar::placePreview);
    connect(&_docking->previewFraction, &ObservableBase::changed, this, &RemoteToolbar::placePreview);
    connect(&_docking->dragInProgress, &ObservableBase::changed, this, &RemoteToolbar::placePreview);
    // Expanding starts a fresh countdown; collapsing needs none, and during a drag it is left to
    // endDrag().
    connect(&state->collapse, &ObservableBase::changed, this, [self] {
        if (!self) return;
        self->relayout();
        if (self->_state && !self->_state->collapse.value() && !self->_docking->dragInProgress.value())
            self->triggerAutoHide();
    });
    connect(&state->hide, &ObservableBase::changed, this, &RemoteToolbar::updateVisibility);
    connect(&state->initialized, &ObservableBase::changed, this, &RemoteToolbar::updateVisibility);
    if (context) connect(&context->stateGlobal().fullscreen(), &ObservableBase::changed, this, relayoutLater);
    if (ffi) {
        auto& info = ffi->ffiModel().peerInfo();
        connect(&info, &PeerInfo::changed, this, &RemoteToolbar::refreshMonitorControls);
        connect(&info.displaysCount, &ObservableBase::changed, this, &RemoteToolbar::refreshMonitorControls);
        // A toolbar built before the peer information could not place itself yet.
        connect(&info.isSet, &ObservableBase::changed, this, [self] {
            if (self && self->_ffi && self->_ffi->ffiModel().peerInfo().isSet.value())
                detach(self->_docking->syncDockingOptions(true), u"toolbar docking sync: "_qs);
        });
        connect(&ffi->inputModel().relativeMouseMode, &ObservableBase::changed, this, &RemoteToolbar::updateVisibility);
    }
    if (context) {
        auto& registry = context->registry();
        // Connected if the observable is registered by now; one registered after construction
        // would not be picked up here.
        if (auto* current = registry.findOrNull<Observable<int>>(CurrentDisplayState::tag(_peerId)))
            connect(current, &ObservableBase::changed, this, &RemoteToolbar::refreshMonitorControls);
        if (auto* privacy = registry.findOrNull<Observable<QString>>(PrivacyModeState::tag(_peerId)))
            connect(privacy, &ObservableBase::changed, this, &RemoteToolbar::refreshMonitorControls);
    }

    _docking->start();
    _docking->loadDragBounds();
    refreshMonitorControls(); // lays the toolbar out
    updateVisibility();
    // Deferred to the event loop, so the asynchronous start begins after the constructor has
    // returned.
    QTimer::singleShot(0, this, [self] {
        if (self) detach(self->firstSync(), u"toolbar start: "_qs);
    });
}

// The preview and a drag image left from an unfinished drag are children of the page and would
// outlive the toolbar. Both are held in QPointers, so if the page has already destroyed them the
// deletes act on null.
RemoteToolbar::~RemoteToolbar() {
    _docking->dispose();
    delete _dragImage;
    delete _preview;
}

// Docking options are synced before the session's toolbar state is loaded. The toolbar, its state
// or the session may vanish during either wait, so they are checked again after each one before
// members are touched. An expanded toolbar then starts its first countdown.
QCoro::Task<> RemoteToolbar::firstSync() {
    QPointer<RemoteToolbar> self = this;
    co_await _docking->syncDockingOptions(true);
    if (!self || !_state || !_ffi) co_return;
    QPointer<ToolbarState> state = _state;
    const auto sessionId = _ffi->sessionId();
    co_await state->init(sessionId);
    if (!self) co_return;
    if (_state && !_state->collapse.value()) triggerAutoHide();
}

// The order of the calls is the order of the buttons on the strip. Runs from the constructor
// before the handle bar exists, so it must not call relayout() directly.
void RemoteToolbar::buildStrip() {
    auto* context = _context.data();
    _stripLayout->addWidget(makePinMenu(context, _state, _strip));
    _mainMonitorSwitch = new MainMonitorSwitchButton(MonitorSession(context, _peerId, _ffi), _strip);
    _stripLayout->addWidget(_mainMonitorSwitch);
    _stripLayout->addWidget(makeMobileActionMenu(context, _ffi, _strip));
    _monitorMenu = new MonitorMenu(MonitorSession(context, _peerId, _ffi), _docking->dockEdge.value(), _strip);
    _stripLayout->addWidget(_monitorMenu);
    addMenuSlot(ToolbarMenu::control, u":/assets/toolbar/actions.svg"_qs, u"Control Actions"_qs);
    addMenuSlot(ToolbarMenu::display, u":/assets/toolbar/display.svg"_qs, u"Display Settings"_qs);
    if (_ffi && _ffi->connType() == ConnType::defaultConn) {
        addMenuSlot(ToolbarMenu::keyboard, u":/assets/toolbar/keyboard_mouse.svg"_qs, u"Keyboard Settings"_qs);
        // Shown only with keyboard permission, and again when the permission arrives.
        const auto showKeyboard = [this] {
            // FfiModel signals many kinds of change; comparing the wanted visibility with the
            // present one limits the relayout to real switches. isVisibleTo(_strip) ignores hidden
            // ancestors, so the test also holds while the strip is collapsed.
            auto* button = menuButton(ToolbarMenu::keyboard);
            if (!button || !_ffi || button->isVisibleTo(_strip) == hasKeyboardMenu(_ffi)) return;
            button->setVisible(hasKeyboardMenu(_ffi));
            relayout();
        };
        connect(&_ffi->ffiModel(), &FfiModel::changed, this, showKeyboard);
        // Sets the starting state without the lambda, which could call relayout() too early.
        menuButton(ToolbarMenu::keyboard)->setVisible(hasKeyboardMenu(_ffi));
    }
    addMenuSlot(ToolbarMenu::chat, u":/assets/toolbar/chat.svg"_qs, u"Chat"_qs);
    addMenuSlot(ToolbarMenu::voiceCall, {}, {});
    addMenuSlot(ToolbarMenu::record, {}, {});
    _stripLayout->addWidget(makeCloseMenu(context, _peerId, _ffi, _strip));
}

// An empty `svg` makes a hidden placeholder that holds the slot's position until setMenuWidget()
// replaces it; otherwise the slot gets a drop-down button.
void RemoteToolbar::addMenuSlot(ToolbarMenu menu, const QString& svg, const QString& tooltip) {
    QWidget* slot;
    if (svg.isEmpty()) {
        slot = new QWidget(_strip); // filled by the page once the session's state is known
        slot->hide();
    } else {
        slot = new ToolbarSubmenuButton(ToolbarIconButton::svgIcon(svg), toolbarText(_context, tooltip), _strip);
    }
    // Numbered by enum position, from "toolbarMenu0" for control to "toolbarMenu5" for record, so
    // reordering the enum changes these names.
    slot->setObjectName(u"toolbarMenu"_qs + QString::number(int(menu)));
    _stripLayout->addWidget(slot);
    _menuSlots[menu] = slot;
}

// The opener is dropped without notice when the slot is absent or holds something other than a
// ToolbarSubmenuButton, such as a placeholder.
void RemoteToolbar::setMenuOpener(ToolbarMenu menu, MenuOpener opener) {
    if (auto* button = qobject_cast<ToolbarSubmenuButton*>(menuButton(menu))) button->setOpener(std::move(opener));
}

// Takes ownership of `widget` in every case, deleting it when the slot does not exist. The
// previous widget is destroyed at once, so pointers obtained earlier from menuButton() become
// invalid.
void RemoteToolbar::setMenuWidget(ToolbarMenu menu, QWidget* widget) {
    const auto it = _menuSlots.find(menu);
    if (it == _menuSlots.end() || !widget) {
        delete widget; // a camera session has no keyboard slot
        return;
    }
    widget->setParent(_strip);
    // replaceWidget() hands back the old layout item, which belongs to the caller; the old widget
    // is separate from it and is deleted on the next line.
    delete _stripLayout->replaceWidget(it->second, widget);
    delete it->second;
    it->second = widget;
    widget->show();
    relayout();
}

QWidget* RemoteToolbar::menuButton(ToolbarMenu menu) const {
    const auto it = _menuSlots.find(menu);
    return it == _menuSlots.end() ? nullptr : it->second;
}

// Replaces the countdown and overwrites its onExpired. The new one is not started; that takes a
// triggerAutoHide(). `countdown` must not be null.
void RemoteToolbar::setCountdown(std::unique_ptr<ToolbarCountdown> countdown) {
    _countdown = std::move(countdown);
    QPointer<RemoteToolbar> self = this;
    _countdown->onExpired = [self] {
        if (self) self->onCountdownExpired();
    };
}

void RemoteToolbar::triggerAutoHide() {
    if (_countdown) _countdown->restart();
}

// Records where the pointer is, which onCountdownExpired() reads at the moment of expiry, and
// gives a full delay on entering.
void RemoteToolbar::onImageHover(bool entered) {
    if (entered) triggerAutoHide();
    _pointerOverImage = entered; // leaving lets the countdown run on
}

// Collapses if the toolbar is unpinned, expanded, not being dragged and the pointer is over the
// image. If one of these fails the expiry is spent: nothing happens until the countdown is
// restarted.
void RemoteToolbar::onCountdownExpired() {
    if (!_state || _state->pin()) return;
    // Local to this view: the peer's "collapse_toolbar" toggle stays as it is.
    if (!_state->collapse.value() && _pointerOverImage && !_docking->dragInProgress.value()) _state->collapse.set(true);
}

void RemoteToolbar::setFullscreen(bool fullscreen) {
    if (_context) _context->stateGlobal().setFullscreen(fullscreen);
}

// Finds the native window through the engine's multi-window controller and this context's window
// id; a missing link in that chain makes the call do nothing.
void RemoteToolbar::minimize() {
    if (!_context) return;
    const auto controller = MultiWindowController::of(_context->engine());
    const auto host = controller ? controller->host() : nullptr;
    if (auto* window = host ? host->window(_context->stateGlobal().windowId) : nullptr) window->minimize();
}

// The menu needs two displays and permission to switch; the strip's step button needs the local
// option as well. Ends in a relayout because either may have changed the strip's length.
void RemoteToolbar::refreshMonitorControls() {
    const MonitorSession session(_context, _peerId, _ffi);
    const bool switchable = session.switchAllowed() && session.displayCount() >= 2;
    _mainMonitorSwitch->refresh();
    _mainMonitorSwitch->setVisible(switchable && localOptionOn(_context, "allow-monitor-switch-main-toolbar"));
    _monitorMenu->refresh();
    _monitorMenu->setVisible(switchable);
    relayout();
}

bool RemoteToolbar::isShown() const {
    if (!_state || !_state->initialized.value() || !_docking->dockingReady.value() || _state->hide.value())
        return false;
    // Relative mouse mode hands the whole view to the peer.
    return !(_ffi && !_ffi->isClosed() && _ffi->inputModel().relativeMouseMode.value());
}

// Lays out after showing, since measure() ignores a hidden toolbar. The preview is brought up to
// date in both cases.
void RemoteToolbar::updateVisibility() {
    const bool shown = isShown();
    setVisible(shown);
    if (shown) relayout();
    placePreview();
}

void RemoteToolbar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Multi-edge docking may have been switched on or off while the toolbar was away.
    QTimer::singleShot(0, this, [self = QPointer<RemoteToolbar>(this)] {
        if (self) detach(self->_docking->syncDockingOptions(false), u"toolbar docking sync: "_qs);
    });
}

void RemoteToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Grown or shrunk by its own layout (buttons that came with the peer's displays), it stands where
    // its docking puts it now, not later at the next relayout, when a press may be on its way.
    if (!_page || _docking->dragInProgress.value()) return;
    // The offset depends on the toolbar's own size, so a new size needs a new position even when
    // edge and fraction are unchanged.
    move(_docking->toolbarOffset(viewSize(), QSizeF(size())).toPoint());
    measure();
}

// Brings the whole toolbar in line with edge, collapse and fullscreen state. It can be called
// repeatedly, as it derives everything from current values. On top and bottom edges the buttons
// run in a row with the handle bar below or above; on left and right edges they run in a column
// with the handle bar beside it.
void RemoteToolbar::relayout() {
    if (!_page || !_state) return;
    const auto edge = _docking->dockEdge.value();
    const bool horizontal = isHorizontalEdge(edge);
    const bool collapsed = _state->collapse.value();
    const bool fullscreen = _context && _context->stateGlobal().fullscreen().value();

    _stripLayout->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The extra pixel, like the 1 on the other two sides, leaves room for the border StripFrame
    // paints inside its rectangle.
    const int gap = ToolbarTheme::kStripGap + 1;
    _stripLayout->setContentsMargins(horizontal ? QMargins(gap, 1, gap, 1) : QMargins(1, gap, 1, gap));
    // Buttons of different sizes sit on the strip's middle line.
    for (int i = 0; i < _stripLayout->count(); ++i)
        if (auto* widget = _stripLayout->itemAt(i)->widget())
            _stripLayout->setAlignment(widget, horizontal ? Qt::AlignVCenter : Qt::AlignHCenter);
    _monitorMenu->setEdge(edge);
    _handle->applyState(edge, collapsed, fullscreen);
    _strip->setVisible(!collapsed);

    // The handle bar faces the middle of the page.
    const bool handleFirst = edge == ToolbarEdge::bottom || edge == ToolbarEdge::right;
    // Taken out and added again because their order may have to flip; removing a widget from a
    // layout neither deletes nor reparents it.
    _layout->removeWidget(_strip);
    _layout->removeWidget(_handle);
    _layout->setDirection(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const Qt::Alignment across = horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
    _layout->addWidget(handleFirst ? _handle : _strip, 0, across);
    _layout->addWidget(handleFirst ? _strip : _handle, 0, across);
    // Activation and adjustSize() must precede the move, so that size() is the new one when the
    // offset is computed from it.
    _layout->activate();
    adjustSize();
    move(_docking->toolbarOffset(viewSize(), QSizeF(size())).toPoint());
    raise();
    measure();
}

// Publishes the size that placePreview() builds its outline from. It is frozen during a drag, so
// the outline does not follow passing changes.
void RemoteToolbar::measure() {
    if (!isVisible() || _docking->dragInProgress.value()) return;
    _docking->measuredSize.set(QSizeF(size()));
}

QSizeF RemoteToolbar::viewSize() const {
    return _page ? QSizeF(_page->size()) : QSizeF();
}

// Needs a running drag and both a preview edge and fraction; otherwise the outline is hidden. The
// measured size is first adapted to the target edge, because the toolbar may turn from a row into
// a column there.
void RemoteToolbar::placePreview() {
    const auto edge = _docking->previewEdge.value();
    const auto fraction = _docking->previewFraction.value();
    if (!_docking->dragInProgress.value() || !edge || !fraction) {
        _preview->hide();
        return;
    }
    const auto size = toolbar_geometry::sizeForEdge(*edge, _docking->measuredSize.value());
    const auto offset = toolbar_geometry::offsetForEdge(*edge, viewSize(), size, *fraction);
    _preview->setGeometry(QRectF(offset, size).toRect());
    _preview->show();
    // Keeps the outline just beneath the toolbar, so it does not cover it.
    _preview->stackUnder(this);
}

QPointF RemoteToolbar::pagePosition(const QPointF& global) const {
    return _page ? _page->mapFromGlobal(global) : global;
}

// Page events are observed and passed on. On the grip, returning true consumes left-button events,
// so the grip does not handle them itself.
bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _page) {
        if (event->type() == QEvent::Resize) {
            relayout();
            placePreview();
        }
        return false;
    }
    if (watched != _handle->grip()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Set while the left button is down; a move without it is not taken for a drag.
        _pressPagePos = pagePosition(mouse->globalPosition());
        _docking->pointerDown(*_pressPagePos);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_pressPagePos || !(mouse->buttons() & Qt::LeftButton)) return false;
        const QPointF at = pagePosition(mouse->globalPosition());
        if (!_docking->dragInProgress.value()) {
            // Small movements are swallowed but start no drag. With a start distance of 10, a move
            // by (4, 3) adds up to 7 and remains a press, while (6, 5) gives 11 and begins one.
            if ((at - *_pressPagePos).manhattanLength() < QApplication::startDragDistance()) return true;
            // Begins from the press position, not the current one, so the image stays attached at
            // the point first grabbed.
            beginDrag(*_pressPagePos);
        }
        updateDrag(at);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        _pressPagePos.reset();
        if (_docking->dragInProgress.value()) endDrag();
        return true;
    }
    default:
        return false;
    }
}

// Floats a picture of the handle bar over the page. The picture is grabbed before setGhost(), so
// it shows the bar's normal look.
void RemoteToolbar::beginDrag(QPointF pagePos) {
    const QPixmap image = _handle->grab();
    const QPoint handleInPage = _handle->mapTo(_page, QPoint(0, 0));
    _docking->dragStart(viewSize());
    _dragImage = new QLabel(_page);
    _dragImage->setObjectName(u"toolbarDragImage"_qs);
    _dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dragImage->setPixmap(image);
    // Back from device pixels to widget units: a 120x40 grab at ratio 2 gives a 60x20 label.
    _dragImage->resize(image.size() / std::max(1.0, image.devicePixelRatio()));
    _dragImage->move(handleInPage);
    _dragImage->show();
    _dragImage->raise();
    // Pointer offset inside the handle: a press at (210, 12) on a handle at (200, 0) gives (10,
    // 12), so a pointer at x 310 later puts the image at x 300.
    _dragImageGrab = pagePos - QPointF(handleInPage);
    _dragImageY = handleInPage.y();
    _handle->setGhost(true);
}

void RemoteToolbar::updateDrag(QPointF pagePos) {
    _docking->dragUpdate(pagePos, viewSize());
    if (_dragImage) {
        // Without multi-edge docking the toolbar only slides along the top edge.
        const double y = _docking->multiEdgeDock.value() ? pagePos.y() - _dragImageGrab.y() : _dragImageY;
        _dragImage->move(QPointF(pagePos.x() - _dragImageGrab.x(), y).toPoint());
    }
}

// Commits the landing place, then lays out again, because resizeEvent() and measure() stood still
// during the drag. A countdown that expired meanwhile had no effect, so an expanded toolbar gets a
// new one.
void RemoteToolbar::endDrag() {
    delete _dragImage;
    _dragImage = nullptr;
    _handle->setGhost(false);
    _docking->commitPreview();
    relayout();
    if (_state && !_state->collapse.value()) triggerAutoHide();
}
