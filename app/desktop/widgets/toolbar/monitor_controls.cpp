/*
 * Lets the user move between a remote peer's displays from the toolbar, either by stepping to the
 * next one or by picking one. The widgets hold no display state of their own: they ask a
 * MonitorSession, which wraps the window context, peer ID and FFI, on each refresh or click. The
 * two switch buttons take their target from MonitorCycle::next(), while MonitorMenu shows either a
 * row of display buttons or a small map that opens a panel. A choice ends in
 * MonitorSession::open(), which picks between a separate tab or window and the current tab. After
 * state changes, refresh() has to run before the widgets show it.
 */
#include "desktop/widgets/toolbar/monitor_controls.h"

#include "common/my_theme.h"
#include "common/shared_state.h"
#include "common/toolbar/toolbar_menu_entries.h"
#include "common/widgets/images.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// The three keys are read from two different stores: this one through mainGetUserDefaultOption,
// the two below through localOptionOn. A key moved from one reader to the other would be looked up
// in the wrong place.
constexpr auto kShowMonitorsToolbar = "show_monitors_toolbar";
constexpr auto kAllowSwitchMain = "allow-monitor-switch-main-toolbar";
constexpr auto kAllowSwitchMin = "allow-monitor-switch-min-toolbar";
// Only left() and top() are read, as the horizontal and vertical margin of a panel button, so
// changing right or bottom alone has no effect.
constexpr QMargins kPanelButtonMargins{6, 12, 6, 12};
constexpr QMargins kPanelPadding{6, 0, 6, 0};

// Only the exact value "Y" counts as on. A null context, an unbound FFI or a throwing bridge call
// all yield false, so callers can use this during a refresh without handling exceptions.
bool localOptionOn(WindowContext* context, const char* key) {
    if (!context || !context->platformFFI().hasBind()) return false;
    try {
        return context->core().mainGetLocalOption(QString::fromLatin1(key)) == u"Y"_qs;
    } catch (...) {
        qvLog(u"Failed to read "_qs + QString::fromLatin1(key) + u": "_qs + currentExceptionLogText());
        return false;
    }
}

// The display-switcher artwork with the current display's label on it, slightly above the centre.
class SwitcherIcon : public QWidget {
public:
    SwitcherIcon(int size, QColor artwork, QColor text, int fontSize)
        : _size(size), _artwork(artwork), _text(text), _fontSize(fontSize) {
        setFixedSize(size, size);
    }
    void setLabel(const QString& label) {
        _label = label;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, svgPixmap(u":/assets/toolbar/display_switcher.svg"_qs, QSize(_size, _size), _artwork,
                                           devicePixelRatioF()));
        QFont font = painter.font();
        font.setPixelSize(_fontSize);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(_text);
        // Alignment -0.125 vertically: an eighth of the free half-height above the centre.
        const QRectF area = QRectF(rect()).translated(0, -0.125 * _size / 2.0);
        painter.drawText(area, Qt::AlignCenter, _label);
    }

private:
    int _size;
    QColor _artwork;
    QColor _text;
    int _fontSize;
    QString _label;
};

// A display button's icon: the screen artwork in white with the display's number on it.
class ScreenNumberIcon : public QWidget {
public:
    ScreenNumberIcon(int number, bool current) : _number(number), _current(current) {
        setFixedSize(ToolbarTheme::kIconSize, ToolbarTheme::kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, svgPixmap(u":/assets/toolbar/screen.svg"_qs, size(), QColor(Qt::white), devicePixelRatioF()));
        // The artwork's screen is outlined; its inside is filled white so the number reads on it.
        painter.fillRect(QRectF(7.5, 8.5, 17, 11), Qt::white);
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(_current ? ToolbarTheme::kActive : ToolbarTheme::kInactive));
        // The fill rectangle grown by one pixel on each side: the centre stays the same, and the
        // digits get a little more room.
        painter.drawText(QRectF(6.5, 7.5, 19, 13), Qt::AlignCenter, QString::number(_number));
    }

private:
    int _number;
    bool _current;
};

// A map of the peer's displays as they lie, 24 pixels high in all, the current one highlighted.
class DisplayMapIcon : public QWidget {
public:
    // Copies the display list, so later changes in the peer info do not reach this icon; a new one
    // has to be built. A current of -1 matches no index and leaves all boxes white.
    DisplayMapIcon(const PeerInfo& info, int current, QColor highlight) : _highlight(highlight), _current(current) {
        _displays = info.displays;
        for (const auto& display : _displays) {
            const QRectF one(display.x, display.y, display.width, display.height);
            // A null rectangle marks the first pass. Starting from the first display instead of
            // from (0, 0) keeps the origin out of the bounds when no display touches it.
            _bounds = _bounds.isNull() ? one : _bounds.united(one);
        }
        // Two 1920x1080 displays side by side give bounds of 3840x1080 and a scale of 24 / 1080,
        // so the width is ceil(85.33 + 8) = 94. Without any height the width is 0, which also
        // avoids the division in scale().
        const int width = _bounds.height() > 0 ? int(std::ceil(_bounds.width() * scale() + 2 * margin())) : 0;
        setFixedSize(width, ToolbarTheme::kTileHeight);
    }
    bool isEmpty() const { return _bounds.height() <= 0; }

protected:
    // Maps the full height of the bounds to 32 * 0.75 = 24 pixels. It divides by that height, so
    // callers have to rule out an empty map first, as the constructor and paintEvent do.
    double scale() const { return 32.0 / _bounds.height() * 0.75; }
    // Works out to (32 - 24) / 2 = 4 pixels whatever the displays' size, and is used on the left
    // and right as well as above and below.
    double margin() const { return (32.0 - _bounds.height() * scale()) / 2.0; }

    void paintEvent(QPaintEvent*) override {
        if (isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = scale();
        const double m = margin();
        for (int i = 0; i < _displays.size(); ++i) {
            const auto& display = _displays[i];
            // Sizes are divided by the display's scale when it is above 1: a width of 3840 at
            // scale 2 is drawn as 1920. Positions are used as they come.
            const double k = display.scale > 1 ? display.scale : 1.0;
            const double w = std::floor(display.width / k) * s;
            const double h = std::floor(display.height / k) * s;
            // Subtracting the bounds' corner handles displays left of or above the origin: one at
            // x = -1920 that is also the leftmost starts at the margin, 4 pixels in.
            const QRectF box((display.x - _bounds.left()) * s + m, (display.y - _bounds.top()) * s + m, w, h);
            const bool current = i == _current;
            painter.fillRect(box, current ? _highlight : QColor(Qt::white));
            painter.setPen(QPen(QColor(Qt::gray), 1));
            painter.drawRect(box);
            QFont font = painter.font();
            font.setBold(true);
            // The smaller side decides, so the number fits narrow and portrait displays too; a box
            // 24 pixels high and wider than that gets int(15.6) = 15. The lower limit of 1 is
            // there because QFont rejects pixel sizes of zero or less.
            font.setPixelSize(std::max(1, int(0.65 * std::min(w, h))));
            painter.setFont(font);
            painter.setPen(current ? QColor(Qt::white) : QColor::fromRgba(ToolbarTheme::kInactive));
            painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
        }
    }

private:
    QList<RemoteDisplay> _displays;
    QRectF _bounds;
    QColor _highlight;
    int _current;
};
// The parameters are taken by value so that the coroutine frame owns them, and the QPointer reads
// as null if the context is gone by then, which gives false.
QCoro::Task<bool> readIndividualWindows(QPointer<WindowContext> context, QUuid sessionId) {
    co_return context && context->platformFFI().hasBind() &&
        context->core().sessionGetDisplaysAsIndividualWindows(sessionId) == u"Y"_qs;
}

QCoro::Task<> storeIndividualWindows(QPointer<WindowContext> context, QPointer<FFI> ffi, QUuid sessionId, bool on) {
    // The menu is dismissed before anything is awaited, so it does not wait for the option to be
    // stored, and it happens even when the context is gone.
    menuDismiss(ffi);
    if (!context || !context->platformFFI().hasBind()) co_return;
    co_await context->core().sessionSetDisplaysAsIndividualWindows(sessionId, on ? u"Y"_qs : u"N"_qs);
}
} // namespace

// With a label of "2", three displays and the prefix "Switch display", the result is "Switch
// display (2/3)".
QString MonitorCycle::tooltip(const QString& translatedPrefix) const {
    return translatedPrefix + u" ("_qs + label() + u'/' + QString::number(total) + u')';
}

// Gives the display after the current one, wrapping at the end: with three displays, 0 leads to 1
// and 2 leads back to 0. With one display or none there is nowhere to go, and callers have to
// handle the empty result.
std::optional<int> MonitorCycle::next() const {
    if (total <= 1) return std::nullopt;
    // An out-of-range current is treated as -1, so the next step lands on display 0.
    const int from = inRange() ? current : -1;
    return ((from + 1) % total + total) % total;
}

MonitorSession::MonitorSession(WindowContext* context, QString peerId, FFI* ffi)
    : _context(context), _peerId(std::move(peerId)), _ffi(ffi) {}

WindowContext* MonitorSession::context() const {
    return _context;
}

FFI* MonitorSession::ffi() const {
    return _ffi;
}

// The guard for the whole class: the context and FFI must both be there and the FFI not closed.
// Code that dereferences ffi() or context() relies on this having been checked first.
bool MonitorSession::isValid() const {
    return _context && _ffi && !_ffi->isClosed();
}

int MonitorSession::displayCount() const {
    return isValid() ? int(_ffi->ffiModel().peerInfo().displays.size()) : 0;
}

// An invalid session yields a default-constructed cycle rather than an error, so the widgets can
// still refresh their label and tooltip.
MonitorCycle MonitorSession::cycle() const {
    MonitorCycle cycle;
    if (!isValid()) return cycle;
    auto& info = _ffi->ffiModel().peerInfo();
    cycle.total = int(info.displays.size());
    const auto* current = _context->registry().findOrNull<Observable<int>>(CurrentDisplayState::tag(_peerId));
    // The observable registered for this peer takes precedence; the value in the peer info is used
    // only when none is registered.
    cycle.current = current ? current->value() : info.currentDisplay;
    return cycle;
}

// With no privacy mode state, or an empty one, switching is allowed outright. Otherwise the
// decision depends on the active implementation and the peer info.
bool MonitorSession::switchAllowed() const {
    if (!isValid()) return false;
    const auto* privacy = _context->registry().findOrNull<Observable<QString>>(PrivacyModeState::tag(_peerId));
    const QString implementation = privacy ? privacy->value() : QString();
    return implementation.isEmpty() ||
           allowDisplaySwitchInPrivacyMode(_context, _ffi->ffiModel().peerInfo(), implementation);
}

bool MonitorSession::supportsIndividualWindows() const {
    return isValid() && _ffi->ffiModel().peerInfo().isSupportMultiUiSession;
}

// Reads the option afresh on each call, so a change made through the panel's switch applies to the
// next open(). A failed read is logged and counts as off, which makes open() stay in the same tab.
bool MonitorSession::showsDisplaysAsIndividualWindows() const {
    if (!supportsIndividualWindows() || !_context->platformFFI().hasBind()) return false;
    try {
        return _context->core().sessionGetDisplaysAsIndividualWindows(_ffi->sessionId()) == u"Y"_qs;
    } catch (...) {
        qvLog(u"Failed to read displays as individual windows: "_qs + currentExceptionLogText());
        return false;
    }
}

// Does nothing on an invalid session. updateCursorPos matters only on the same-tab path; the
// individual-windows path returns before it is used.
void MonitorSession::open(int display, bool updateCursorPos) const {
    if (!isValid()) return;
    const int count = displayCount();
    if (showsDisplaysAsIndividualWindows()) {
        openMonitorInNewTabOrWindow(_context, display, _peerId, count);
        return;
    }
    auto& model = _ffi->ffiModel();
    openMonitorInTheSameTab(_context, display, _ffi->sessionId(), _peerId, model.peerInfo().currentDisplay, count,
                            model.displaySteps(), true, updateCursorPos);
}

MainMonitorSwitchButton::MainMonitorSwitchButton(MonitorSession session, QWidget* parent)
    : ToolbarIconButton(new SwitcherIcon(ToolbarTheme::kIconSize, Qt::white, Qt::black, 11), QString(),
                        TileColors::active(), {}, parent),
      _session(std::move(session)) {
    setObjectName(u"mainMonitorSwitch"_qs);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The target is worked out at click time, not when the button was built or last refreshed,
        // so it follows the display that is current now.
        if (const auto target = _session.cycle().next()) _session.open(*target, false);
    });
    refresh();
}

void MainMonitorSwitchButton::refresh() {
    const auto cycle = _session.cycle();
    // The cast is unchecked and relies on the constructor passing a SwitcherIcon to the base
    // class; giving the button another icon type would break it.
    static_cast<SwitcherIcon*>(icon())->setLabel(cycle.label());
    const auto tooltip = cycle.tooltip(toolbarText(_session.context(), u"Switch display"_qs));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

MinimizedMonitorSwitchButton::MinimizedMonitorSwitchButton(MonitorSession session, QWidget* parent)
    : ToolbarHandleButton(new SwitcherIcon(ToolbarTheme::kHandleIconSize, QColor::fromRgba(ToolbarTheme::kActive),
                                           Qt::white, 9),
                          QString(), {}, parent),
      _session(std::move(session)) {
    setObjectName(u"minimizedMonitorSwitch"_qs);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (const auto target = _session.cycle().next()) _session.open(*target, false);
    });
    refresh();
}

// The button shows only if both the main and the minimized toolbar option are on, there is more
// than one display, and privacy mode permits switching. Label and tooltip are updated even while
// it is hidden, so they are current once it appears.
void MinimizedMonitorSwitchButton::refresh() {
    const auto cycle = _session.cycle();
    const bool shown = localOptionOn(_session.context(), kAllowSwitchMain) &&
                       localOptionOn(_session.context(), kAllowSwitchMin) && cycle.total > 1 && _session.switchAllowed();
    if (auto* icon = findChild<SwitcherIcon*>()) icon->setLabel(cycle.label());
    const auto tooltip = cycle.tooltip(toolbarText(_session.context(), u"Switch display"_qs));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setVisible(shown);
}

MonitorMenu::MonitorMenu(MonitorSession session, ToolbarEdge edge, QWidget* parent)
    : QWidget(parent), _session(std::move(session)), _edge(edge) {
    setObjectName(u"monitorMenu"_qs);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuild();
}

// The edge is part of lookOf(), so a changed edge makes rebuild() replace the content instead of
// keeping it.
void MonitorMenu::setEdge(ToolbarEdge edge) {
    if (_edge == edge) return;
    _edge = edge;
    rebuild();
}

void MonitorMenu::refresh() {
    rebuild();
}

// Brings the content in line with the option, edge and session, and is the one place that replaces
// it. Row mode is decided first because lookOf() includes it; if the option cannot be read, the
// menu falls back to the single map button.
void MonitorMenu::rebuild() {
    auto* context = _session.context();
    _rowMode = false;
    if (context && context->platformFFI().hasBind()) {
        try {
            _rowMode = context->core().mainGetUserDefaultOption(QString::fromLatin1(kShowMonitorsToolbar)) == u"Y"_qs;
        } catch (...) {
            qvLog(u"Failed to read show_monitors_toolbar: "_qs + currentExceptionLogText());
        }
    }
    // A refresh that changes nothing shown keeps the buttons: one may be under a press whose release
    // is still to come (the window coming to the front refreshes the toolbar), and that click acts.
    const QString look = lookOf();
    // The content check matters as well: after a rebuild on an invalid session there is none, and
    // the next call must go on even if the look is the same.
    if (_content && look == _look) return;
    _look = look;
    // A button of the old content may be the one whose press led here.
    if (_content) {
        // Deletion is deferred to the event loop, so the old content is hidden at once to keep it
        // from showing or taking layout space beside its replacement.
        _content->hide();
        _content->deleteLater();
    }
    _content = nullptr;
    if (!_session.isValid()) return;
    if (_rowMode) {
        _content = buildMonitorList(true);
    } else {
        auto& info = _session.ffi()->ffiModel().peerInfo();
        auto* map = new DisplayMapIcon(info, _session.cycle().current, QColor(0, 0, 0, 97));
        auto* button = new ToolbarSubmenuButton(map, toolbarText(context, u"Select Monitor"_qs));
        button->setObjectName(u"selectMonitor"_qs);
        // The map is 0 pixels wide when the displays have no height; the tile is kept at least 1
        // wide.
        button->setTileWidth(std::max(map->width(), 1));
        button->setOpener([self = QPointer<MonitorMenu>(this)](QWidget*) {
            if (self) self->openPanel();
        });
        _content = button;
    }
    // Along a vertical toolbar the row of display buttons runs downwards.
    if (auto* row = qobject_cast<QBoxLayout*>(_content->layout()); row && _rowMode)
        row->setDirection(isHorizontalEdge(_edge) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    static_cast<QBoxLayout*>(layout())->addWidget(_content);
}

// Builds a string key of what the content depends on. In row mode with edge value 0, display 0
// current, individual windows supported and one full HD display it reads "1|0|0|1|Select
// Monitor|0,0,1920,1080". If a value left out of this key changes alone, rebuild() keeps the old
// buttons, so anything new that the content shows belongs here.
QString MonitorMenu::lookOf() const {
    QString look = QString::number(int(_rowMode)) + u'|' + QString::number(int(_edge));
    if (!_session.isValid()) return look;
    const auto& info = _session.ffi()->ffiModel().peerInfo();
    look += u'|' + QString::number(_session.cycle().current) + u'|' + QString::number(int(_session.supportsIndividualWindows())) +
            u'|' + toolbarText(_session.context(), u"Select Monitor"_qs);
    for (const auto& display : info.displays)
        look += u"|%1,%2,%3,%4"_qs.arg(display.x).arg(display.y).arg(display.width).arg(display.height);
    return look;
}

// Builds the buttons for both the toolbar row and the panel. The session must be valid, which both
// callers check, and the returned widget has no parent until the caller adds it to a layout. Only
// panel buttons get tooltips and the wider margins.
QWidget* MonitorMenu::buildMonitorList(bool inToolbarRow) {
    auto* list = new QWidget;
    list->setObjectName(inToolbarRow ? u"monitorRow"_qs : u"monitorPanelRow"_qs);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* context = _session.context();
    auto& info = _session.ffi()->ffiModel().peerInfo();
    const auto cycle = _session.cycle();
    ToolbarIconButton::Geometry geometry;
    if (!inToolbarRow) {
        geometry.horizontalMargin = kPanelButtonMargins.left();
        geometry.verticalMargin = kPanelButtonMargins.top();
    }
    QPointer<MonitorMenu> self = this;
    // geometry and cycle are captured by reference, which works because this lambda is called only
    // inside this function. The click handler below outlives it and therefore captures copies and
    // a guarded pointer.
    const auto add = [&geometry, &cycle, list, layout, self, inToolbarRow](int display, QWidget* icon, int width,
                                                                           const QString& tooltip) {
        geometry.width = width;
        auto* button = new ToolbarIconButton(
            icon, inToolbarRow ? QString() : tooltip,
            display == cycle.current ? TileColors::active() : TileColors::inactive(),
            [self, display, inToolbarRow] {
                if (self) self->choose(display, inToolbarRow);
            },
            geometry, list);
        button->setObjectName(u"monitorButton"_qs + QString::number(display));
        layout->addWidget(button);
    };
    for (int i = 0; i < info.displays.size(); ++i)
        add(i, new ScreenNumberIcon(i + 1, i == cycle.current), ToolbarTheme::kTileWidth,
            toolbarText(context, u"#{"_qs + QString::number(i + 1) + u"} monitor"_qs));
    if (_session.supportsIndividualWindows() && info.displays.size() > 1) {
        auto* map = new DisplayMapIcon(info, cycle.current, QColor::fromRgba(ToolbarTheme::kActive));
        // Index -1 stands for all displays together. When the current display is -1 this button
        // gets the active colours, by the same comparison as for the numbered ones.
        add(-1, map, std::max(map->width(), 1), toolbarText(context, u"All monitors"_qs));
    }
    return list;
}

// A pick in the panel closes the menu first, even if the chosen display is already current; a pick
// in the toolbar row has nothing to close. Only panel picks ask open() to update the cursor
// position.
void MonitorMenu::choose(int display, bool inToolbarRow) {
    if (!inToolbarRow) {
        menuDismiss(_session.ffi());
        if (auto* route = openMenuRoute(this)) route->hide();
    }
    if (display == _session.cycle().current) return;
    _session.open(display, !inToolbarRow);
}

// Does nothing in row mode, where the displays are already in the toolbar, or on an invalid
// session. The latter check is also what makes the ffi() uses below possible.
void MonitorMenu::openPanel() {
    if (_rowMode || !_session.isValid()) return;
    QList<QWidget*> rows;
    auto* panelRow = new QWidget;
    auto* panelLayout = new QHBoxLayout(panelRow);
    panelLayout->setContentsMargins(kPanelPadding);
    panelLayout->addWidget(buildMonitorList(false));
    trackPointerForDismiss(panelRow, _session.ffi());
    rows << panelRow;
    if (_session.supportsIndividualWindows()) {
        // The switch's callbacks can run after this function has returned, so they hold guarded
        // pointers and a copy of the session ID instead of reaching through this menu.
        QPointer<WindowContext> context = _session.context();
        QPointer<FFI> ffi = _session.ffi();
        const QUuid sessionId = ffi->sessionId();
        auto entry = MenuEntrySwitch::create(
            toolbarText(context, u"Show displays as individual windows"_qs),
            [context, sessionId] { return readIndividualWindows(context, sessionId); },
            [context, ffi, sessionId](bool value) { return storeIndividualWindows(context, ffi, sessionId, value); },
            {}, kPanelPadding); // label and box in line with the displays above
        MenuConfig config;
        config.rowHeight = 32;
        config.dividerHeight = ToolbarTheme::kDividerSpaceToAction;
        rows << buildMenuRows({std::make_shared<MenuEntryDivider>(), entry}, this, config);
    }
    // A rectangle without height along the widget's bottom edge: a menu 40 wide and 32 high at
    // global (100, 0) gives an anchor at (100, 32), 40 wide.
    const QRect anchor(mapToGlobal(QPoint(0, height())), QSize(width(), 0));
    detach(showMenu(this, rows, QRectF(anchor)), u"monitor panel: "_qs);
}
