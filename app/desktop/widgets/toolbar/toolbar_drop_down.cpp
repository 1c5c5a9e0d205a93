/*
 * Builds a toolbar button's drop-down from a list of item descriptions, shows it as a popup with
 * at most one submenu beside it, and runs the chosen entry. An asynchronous builder supplies the
 * items, rowsFor() turns them into widgets, and show() replaces any earlier popup, so a rebuild
 * swaps the list while the menu stays open. Mouse signals from the rows and keys caught by the
 * event filter meet in the same current-row state and in activate(). Each of the two levels keeps
 * its own rows and current index. Closing happens once, ends both popups and deletes the drop-down
 * later, so code further up the call stack can still finish.
 */
#include "desktop/widgets/toolbar/toolbar_drop_down.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_menu_accessible.h"
#include "detach.h"
#include "models/input_model.h"
#include "models/model.h"
#include "screens.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <cmath>

namespace {

// The action is awaited first so that the builder sees its effect. The menu may close in the
// meantime, hence the guarded pointer; both arguments are taken by value so that they live in the
// coroutine's frame.
QCoro::Task<> runThenRebuild(std::function<QCoro::Task<>()> action, QPointer<ToolbarDropDown> dropDown) {
    co_await action();
    if (dropDown) dropDown->rebuild();
}

// A control row (a slider, a counter): the widget between the rows' paddings.
QWidget* controlRow(QWidget* widget) {
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(ToolbarMenuStyle::kHorizontalPadding, 0, ToolbarMenuStyle::kHorizontalPadding, 0);
    // The layout makes the row the widget's parent, so the two are destroyed together.
    layout->addWidget(widget);
    return row;
}

// The list shows a scroll bar only when the screen cut it short; otherwise a bar left from the first
// layout pass would cover the rows' ends.
void keepScrollBarForOverflow(PopupMenuRoute* route) {
    auto area = route->findChild<QScrollArea*>();
    if (!area) return;
    const bool fits = route->height() >= route->menu()->contentHeight();
    area->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

} // namespace

QCoro::Task<QList<ToolbarMenuItem>> noToolbarMenuItems() {
    co_return {};
}

// Finishes without suspending, so a builder made from it lets the menu appear before rebuild()
// returns. The list is taken by value because the coroutine keeps its own copy.
QCoro::Task<QList<ToolbarMenuItem>> readyToolbarMenuItems(QList<ToolbarMenuItem> items) {
    co_return items;
}

// An entry is enabled by having a callback: leaving onPressed or onToggled empty is how a row is
// greyed out. A trailing action is not counted here, so code that accepts one tests it separately.
bool ToolbarMenuItem::enabled() const {
    switch (kind) {
    case Kind::action:
    case Kind::radio:
        return bool(onPressed);
    case Kind::check:
        return bool(onToggled);
    case Kind::submenu:
    case Kind::widget:
        return true;
    case Kind::divider:
        return false;
    }
    return false;
}

ToolbarMenuItem ToolbarMenuItem::from(const TTextMenu& entry) {
    // A divider entry is settled first, and its other fields are ignored.
    if (entry.divider) return divider();
    ToolbarMenuItem item;
    item.label = entry.label;
    item.onPressed = entry.onPressed;
    item.onTrailingPressed = entry.onTrailingPressed;
    return item;
}

ToolbarMenuItem ToolbarMenuItem::from(const TToggleMenu& entry) {
    ToolbarMenuItem item;
    item.kind = Kind::check;
    item.label = entry.label;
    item.checked = entry.value;
    // Without a handler onToggled stays empty and the row is disabled. The wrapper is needed only
    // then to be absent, since a lambda around an empty function would look callable.
    if (entry.onChanged) {
        auto onChanged = entry.onChanged;
        item.onToggled = [onChanged](bool value) { return onChanged(value); };
    }
    return item;
}

ToolbarMenuItem ToolbarMenuItem::from(const TRadioMenu& entry, bool closeOnActivate) {
    ToolbarMenuItem item;
    item.kind = Kind::radio;
    item.label = entry.label;
    // The selection is read once, while the item is made. A radio list that stays open therefore
    // has to be rebuilt before its mark can move.
    item.checked = entry.selected();
    item.closeOnActivate = closeOnActivate;
    if (entry.onChanged) {
        auto onChanged = entry.onChanged;
        auto value = entry.value;
        item.onPressed = [onChanged, value] { return onChanged(value); };
    }
    return item;
}

ToolbarMenuItem ToolbarMenuItem::divider() {
    ToolbarMenuItem item;
    item.kind = Kind::divider;
    return item;
}

ToolbarMenuItem ToolbarMenuItem::submenu(QString label, QList<ToolbarMenuItem> children) {
    ToolbarMenuItem item;
    item.kind = Kind::submenu;
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
}

// Takes a factory, not a widget, because rowsFor() calls it for each build and every popup needs a
// widget of its own.
ToolbarMenuItem ToolbarMenuItem::control(std::function<QWidget*()> widget) {
    ToolbarMenuItem item;
    item.kind = Kind::widget;
    item.widget = std::move(widget);
    return item;
}

ToolbarMenuItem ToolbarMenuItem::action(QString label, std::function<QCoro::Task<>()> onPressed) {
    ToolbarMenuItem item;
    item.label = std::move(label);
    item.onPressed = std::move(onPressed);
    return item;
}

ToolbarMenuRow::ToolbarMenuRow(ToolbarMenuItem item, QWidget* parent) : QWidget(parent), _item(std::move(item)) {
    installToolbarMenuAccessible();
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(ToolbarMenuStyle::kRowHeight);
    setAccessibleName(_item.label);
    // Qt sends no mouse events to a disabled widget, so a row whose main action is missing must
    // stay enabled for its trailing icon to be pressed. Painting goes by the item instead and
    // still draws such a row grey.
    setEnabled(_item.enabled() || _item.onTrailingPressed);
    // Set in the constructor because sizeHint() measures the label with this font and paintEvent()
    // draws with it; a later change would make the two disagree.
    QFont rowFont = font();
    rowFont.setPixelSize(ToolbarMenuStyle::kFontPixelSize);
    rowFont.setWeight(QFont::Normal);
    setFont(rowFont);
    if (_item.onTrailingPressed) {
        _editIcon = new SvgIcon(u":/assets/icons/edit.svg"_qs, ToolbarMenuStyle::kEditIconSize, std::nullopt, this);
        // Presses pass through the icon to the row, which decides by position whether the trailing
        // action is meant.
        _editIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        _editIcon->setToolTip(_item.label);
    }
}

void ToolbarMenuRow::setHighlighted(bool highlighted) {
    // The drop-down decides which row is current; a row left while a submenu held the pointer
    // never saw the pointer leave.
    if (_highlighted == highlighted && (highlighted || !_hovered)) return;
    _highlighted = highlighted;
    if (!highlighted) _hovered = false;
    update();
}

void ToolbarMenuRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_editIcon) {
        const QRect area = trailingRect();
        const int size = ToolbarMenuStyle::kEditIconSize;
        // QRect::center() rounds down for even sizes, and the added 1 makes up for it: in a
        // 20-pixel area starting at 0 the centre is 9, and a 16-pixel icon lands at 9 - 8 + 1 = 2,
        // with 2 pixels left on both sides.
        _editIcon->setGeometry(area.center().x() - size / 2 + 1, area.center().y() - size / 2 + 1, size, size);
    }
}

QSize ToolbarMenuRow::sizeHint() const {
    const bool hasIndicator = _item.kind == ToolbarMenuItem::Kind::check || _item.kind == ToolbarMenuItem::Kind::radio;
    const bool hasTrailing = bool(_item.onTrailingPressed) || _item.kind == ToolbarMenuItem::Kind::submenu ||
                             _item.hasIcon;
    // Rounded up: a label a fraction of a pixel wider than its box is cut with an ellipsis.
    int labelWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_item.label))) + 1;
    // The label's advance of 80.2 counts as 81 + 1 = 82 before this limit; a limit of 0 means
    // none. Longer labels are cut with an ellipsis when painted.
    if (_item.maxLabelWidth > 0) labelWidth = std::min(labelWidth, _item.maxLabelWidth);
    int width = 2 * ToolbarMenuStyle::kHorizontalPadding + _item.indent + labelWidth;
    if (hasIndicator) width += ToolbarMenuStyle::kIndicatorSpace;
    if (hasTrailing) width += ToolbarMenuStyle::kTrailingSize + ToolbarMenuStyle::kHorizontalPadding;
    return {std::max(width, ToolbarMenuStyle::kRowMinWidth), ToolbarMenuStyle::kRowHeight};
}

// Shared by the icon's placement, the painting and the hit test in mouseReleaseEvent(), so that
// what is drawn and what reacts stay together.
QRect ToolbarMenuRow::trailingRect() const {
    const int size = ToolbarMenuStyle::kTrailingSize;
    return {width() - ToolbarMenuStyle::kHorizontalPadding - size, (height() - size) / 2, size, size};
}

void ToolbarMenuRow::paintEvent(QPaintEvent*) {
    const ThemeData& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Tells whether the main action can run, which may differ from the widget's own enabled state
    // when there is just a trailing action.
    const bool active = _item.enabled();
    if (isHighlighted() && active) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), ToolbarMenuStyle::kCornerRadius,
                            ToolbarMenuStyle::kCornerRadius);
        painter.fillPath(path, theme.hover);
    }
    const QColor text = active ? (theme.largeTitle.isValid() ? theme.largeTitle : theme.text) : QColor(Qt::gray);
    const QColor accent = active ? theme.primary : QColor(Qt::gray);
    int x = ToolbarMenuStyle::kHorizontalPadding + _item.indent;
    const int size = ToolbarMenuStyle::kIndicatorSize;
    const QRectF box(x + 0.5, (height() - size) / 2 + 0.5, size - 1, size - 1);
    if (_item.kind == ToolbarMenuItem::Kind::check) {
        QPainterPath path;
        path.addRoundedRect(box, 2, 2);
        if (_item.checked) {
            painter.fillPath(path, accent);
            painter.setPen(QPen(theme.onPrimary.isValid() ? theme.onPrimary : QColor(Qt::white), 2));
            // The tick's points are fixed distances from the box's corner and do not scale, so
            // another indicator size needs new points.
            painter.drawPolyline(QPolygonF{box.topLeft() + QPointF(3.5, 7.5), box.topLeft() + QPointF(6.5, 10.5),
                                           box.topLeft() + QPointF(11.5, 4.5)});
        } else {
            painter.setPen(QPen(active ? text : QColor(Qt::gray), 1.5));
            painter.drawPath(path);
        }
        // The label starts after the indicator; sizeHint() adds the same space, and the two must
        // change together.
        x += ToolbarMenuStyle::kIndicatorSpace;
    } else if (_item.kind == ToolbarMenuItem::Kind::radio) {
        painter.setPen(QPen(_item.checked ? accent : (active ? text : QColor(Qt::gray)), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        if (_item.checked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(box.center(), 4, 4);
        }
        x += ToolbarMenuStyle::kIndicatorSpace;
    }
    painter.setPen(text);
    const QRect labelRect(x, 0, width() - x - ToolbarMenuStyle::kHorizontalPadding, height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(_item.label, Qt::ElideRight, labelRect.width()));
    const QRectF trailing = trailingRect();
    if (_item.kind == ToolbarMenuItem::Kind::submenu) {
        painter.setPen(QPen(text, 1.5));
        const QPointF c = trailing.center();
        painter.drawPolyline(QPolygonF{c + QPointF(-2, -5), c + QPointF(3, 0), c + QPointF(-2, 5)});
    } else if (_item.hasIcon) {
        // A gear: the entry opens settings.
        painter.setPen(QPen(text, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(trailing.center(), 6, 6);
        painter.drawEllipse(trailing.center(), 2, 2);
    }
}

void ToolbarMenuRow::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    emit hovered();
    QWidget::enterEvent(event);
}

void ToolbarMenuRow::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ToolbarMenuRow::mousePressEvent(QMouseEvent* event) {
    // A press with another button clears the flag, so the release that follows cannot activate the
    // row.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ToolbarMenuRow::mouseReleaseEvent(QMouseEvent* event) {
    // An entry runs when a left press began on this row and is released inside it; dragging off
    // the row before letting go cancels it. The flag is cleared in either case.
    const bool wasPressed = std::exchange(_pressed, false);
    event->accept();
    if (!wasPressed || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The trailing area reaches 4 pixels beyond its drawn square on each side and is tested first,
    // so a release there does not also run the main action. The signals come last because their
    // handlers may close the menu this row belongs to.
    if (_item.onTrailingPressed && trailingRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint()))
        emit trailingActivated();
    else if (_item.enabled())
        emit activated();
}

// The anchor is the parent, so a drop-down that is still open is destroyed along with its button.
ToolbarDropDown::ToolbarDropDown(QWidget* anchor, FFI* ffi, Builder builder)
    : QObject(anchor), _anchor(anchor), _ffi(ffi), _builder(std::move(builder)) {}

// The returned object deletes itself after close(), so a caller that keeps it needs a guarded
// pointer. With a builder that does not suspend, the menu is already shown on return.
ToolbarDropDown* ToolbarDropDown::open(QWidget* anchor, FFI* ffi, Builder builder) {
    auto dropDown = new ToolbarDropDown(anchor, ffi, std::move(builder));
    dropDown->rebuild();
    return dropDown;
}

void ToolbarDropDown::rebuild() {
    detach(build(), u"Failed to build the toolbar menu: "_qs);
}

QCoro::Task<> ToolbarDropDown::build() {
    QPointer<ToolbarDropDown> self = this;
    // Overlapping builds are told apart by this number: if build 1 is still waiting when build 2
    // starts, its items are dropped whenever they arrive, and the newest request wins.
    const auto generation = ++_generation;
    // The builder is copied into the coroutine's frame because the member would disappear with the
    // drop-down while the call is suspended.
    auto builder = _builder;
    auto items = co_await builder(this);
    // The pointer has to be tested before the members. A closed drop-down exists until its
    // deferred deletion, so the closing flag is needed as well to keep it from showing a menu
    // again.
    if (!self || generation != _generation || _closing) co_return;
    show(std::move(items));
}

QList<QWidget*> ToolbarDropDown::rowsFor(const QList<ToolbarMenuItem>& items, Level& level) {
    QList<QWidget*> rows;
    // Clears the rows and the current index, so a caller that wants to keep the keyboard's place
    // must read it beforehand, as show() does.
    level = {};
    QPointer<ToolbarDropDown> self = this;
    for (const auto& item : items) {
        switch (item.kind) {
        case ToolbarMenuItem::Kind::divider:
            // Dividers and control widgets go into the popup but not into the level's rows, so
            // keyboard steps pass over them and row indexes differ from positions in the item
            // list.
            rows << new PopupMenuDivider(ToolbarMenuStyle::kDividerHeight);
            break;
        case ToolbarMenuItem::Kind::widget:
            rows << controlRow(item.widget());
            break;
        default: {
            auto row = new ToolbarMenuRow(item);
            QPointer<ToolbarMenuRow> rowPointer = row;
            connect(row, &ToolbarMenuRow::activated, this, [self, rowPointer] {
                // activate() receives its own copy of the item, since closing the menu may take
                // the row with it.
                if (self && rowPointer) self->activate(rowPointer->item(), rowPointer);
            });
            connect(row, &ToolbarMenuRow::trailingActivated, this, [self, rowPointer] {
                if (!self || !rowPointer) return;
                // Copied out before the menu closes, because the row that holds it may not outlast
                // the popup.
                auto action = rowPointer->item().onTrailingPressed;
                self->dismissStep();
                self->close();
                detach(action(), u"Failed to run the toolbar menu entry: "_qs);
            });
            connect(row, &ToolbarMenuRow::hovered, this, [self, rowPointer] {
                if (!self || !rowPointer) return;
                // The row is looked up in both levels because one handler serves both. A row found
                // in neither belongs to a list that has been replaced, and its signal has no
                // effect.
                if (const int index = self->_main.rows.indexOf(rowPointer); index >= 0) {
                    self->setCurrent(self->_main, index);
                    if (rowPointer->item().kind != ToolbarMenuItem::Kind::submenu)
                        self->closeSubmenu(); // another row of the main panel
                    else if (rowPointer != self->_submenuRow)
                        self->openSubmenu(rowPointer->item(), rowPointer);
                } else if (const int index = self->_sub.rows.indexOf(rowPointer); index >= 0) {
                    self->setCurrent(self->_sub, index);
                }
            });
            level.rows << row;
            rows << row;
        }
        }
        // The dismiss step sends the pointer where it was last seen: over the menu, not the canvas.
        if (_ffi && !rows.isEmpty()) trackPointerForDismiss(rows.last(), _ffi);
    }
    return rows;
}

void ToolbarDropDown::show(QList<ToolbarMenuItem> items) {
    // The anchor can vanish while the builder is waiting, and without it there is nowhere to place
    // the popup.
    if (!_anchor) {
        close();
        return;
    }
    _items = std::move(items);
    closeSubmenu();
    // Read before rowsFor() resets the level below; afterwards the keyboard's old place would be
    // lost.
    const int previous = _main.current;
    const bool first = std::exchange(_highlightFirst, false);
    const QPoint below = _anchor->mapToGlobal(QPoint(0, _anchor->height()));
    SystemScreens screens;
    auto route = new PopupMenuRoute(_anchor, rowsFor(_items, _main), QRectF(below, QSizeF(_anchor->width(), 0)),
                                    screens, std::nullopt);
    // The new popup is stored before the old one closes, and the old one is disconnected first.
    // Otherwise its closed signal could be taken for the user ending the menu, and a rebuild would
    // close it.
    if (auto old = std::exchange(_route, route)) {
        disconnect(old, nullptr, this, nullptr);
        old->close();
    }
    keepScrollBarForOverflow(route);
    QPointer<ToolbarDropDown> self = this;
    QPointer<PopupMenuRoute> shown = route;
    connect(route, &PopupMenuRoute::closed, this, [self, shown] {
        // Just the popup now on show may end the drop-down; a replaced one no longer matches the
        // stored route.
        if (!self || shown != self->_route) return;
        self->close();
    });
    if (_anchor) route->setAccessibleName(_anchor->accessibleName());
    watch(route);
    route->show();
    // A rebuilt list keeps the keyboard's place; one reached by the keyboard starts on its first row.
    if (first)
        step(_main, 1);
    else if (previous >= 0 && previous < _main.rows.size())
        setCurrent(_main, previous);
    emit built();
}

void ToolbarDropDown::openSubmenu(const ToolbarMenuItem& item, QWidget* row) {
    // Must come before rowsFor() fills the submenu level, because closing empties that same level.
    closeSubmenu();
    const QPoint right = row->mapToGlobal(QPoint(row->width(), 0));
    SystemScreens screens;
    _submenu = new PopupMenuRoute(row, rowsFor(item.children, _sub), QRectF(right, QSizeF(0, row->height())), screens,
                                  std::nullopt);
    // Without room on the right it opens on the left, as desktop menus do, not over its own row.
    if (_submenu->x() < right.x())
        _submenu->place(QRectF(row->mapToGlobal(QPoint(-_submenu->width(), 0)), QSizeF(0, row->height())), screens);
    // Remembering the parent row lets setCurrent() keep it highlighted while the pointer or
    // keyboard is inside the submenu.
    _submenuRow = qobject_cast<ToolbarMenuRow*>(row);
    _submenu->setAccessibleName(item.label);
    if (_submenuRow) _submenuRow->setHighlighted(true);
    keepScrollBarForOverflow(_submenu);
    // Pointer moves over the main panel arrive here while the submenu is the active popup.
    _submenu->setMouseTracking(true);
    watch(_submenu);
    _submenu->show();
}

// Does nothing harmful when no submenu is open, so callers need not ask. Each pointer is emptied
// before its object is used, so a nested call finds nothing left to close.
void ToolbarDropDown::closeSubmenu() {
    _sub = {};
    // The parent row loses its highlight unless it is also the main level's current row, as it is
    // after the keyboard leaves the submenu with Left.
    if (auto row = std::exchange(_submenuRow, nullptr))
        row->setHighlighted(_main.current >= 0 && _main.rows.value(_main.current) == row);
    if (auto submenu = std::exchange(_submenu, nullptr)) {
        // Removed first, so that events sent while the popup closes do not come back to this
        // object.
        submenu->removeEventFilter(this);
        submenu->close();
    }
}

// Handles both timings of the builder: if the popup is already up the step is made now, otherwise
// show() makes it once the rows exist.
void ToolbarDropDown::highlightFirstOnShow() {
    if (_route)
        step(_main, 1);
    else
        _highlightFirst = true;
}

ToolbarMenuRow* ToolbarDropDown::currentRow() const {
    // With no current row the index is out of range, and value() then gives a null pointer instead
    // of failing.
    return _main.rows.value(_main.current);
}

ToolbarMenuRow* ToolbarDropDown::currentSubmenuRow() const {
    return _sub.rows.value(_sub.current);
}

void ToolbarDropDown::watch(PopupMenuRoute* route) {
    route->installEventFilter(this);
}

// Updates the highlights of the given level alone; the other level keeps its own current row.
void ToolbarDropDown::setCurrent(Level& level, int index) {
    level.current = index;
    for (int i = 0; i < level.rows.size(); ++i)
        if (auto row = level.rows[i]) row->setHighlighted(i == index || row == _submenuRow);
    // A screen reader follows the keyboard's current row as it does a menu's.
    if (auto row = level.rows.value(index); row && QAccessible::isActive()) {
        QAccessibleEvent focus(row.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ToolbarDropDown::step(Level& level, int direction) {
    const int count = int(level.rows.size());
    if (count == 0) return;
    // With no current row the start lies just outside the list. For 4 rows, Down begins at -1 and
    // reaches 0, while Up begins at 4 and reaches 3.
    int index = level.current < 0 ? (direction > 0 ? -1 : count) : level.current;
    for (int tried = 0; tried < count; ++tried) {
        // Adding the count keeps the remainder from going negative: Up from row 0 of 4 gives (0 -
        // 1 + 4) % 4 = 3. Each row is tried at most once, and if none can be chosen the current
        // one stays.
        index = (index + direction + count) % count;
        const auto row = level.rows[index];
        // A row with just a trailing action can be reached too, because Return runs that action in
        // handleKey().
        if (row && (row->item().enabled() || row->item().onTrailingPressed)) {
            setCurrent(level, index);
            return;
        }
    }
}

void ToolbarDropDown::enterSubmenu(int index) {
    const auto row = _main.rows.value(index);
    if (!row || row->item().kind != ToolbarMenuItem::Kind::submenu) return;
    setCurrent(_main, index);
    // A submenu that hovering has already opened for this row is kept, not built again.
    if (row != _submenuRow || !_submenu) openSubmenu(row->item(), row);
    // In a freshly opened submenu this selects the first row that can be chosen.
    step(_sub, 1);
}

// The result says whether the key was used up; unused keys go on to the popup. Keys act on the
// submenu while it is visible and on the main list otherwise.
bool ToolbarDropDown::handleKey(int key) {
    const bool inSubmenu = _submenu && _submenu->isVisible();
    Level& level = inSubmenu ? _sub : _main;
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        step(level, key == Qt::Key_Down ? 1 : -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const auto row = level.rows.value(level.current);
        // Without a current row the key is still consumed, so it does not reach the popup.
        if (!row) return true;
        if (row->item().kind == ToolbarMenuItem::Kind::submenu)
            enterSubmenu(level.current);
        else if (row->item().enabled())
            activate(row->item(), row);
        else if (row->item().onTrailingPressed)
            emit row->trailingActivated();
        return true;
    }
    case Qt::Key_Right:
        // Right enters a submenu from its row in the main list. From any other row, and from
        // inside a submenu, it moves on to the next toolbar menu.
        if (!inSubmenu && currentRow() && currentRow()->item().kind == ToolbarMenuItem::Kind::submenu)
            enterSubmenu(_main.current);
        else
            switchMenu(1);
        return true;
    case Qt::Key_Left:
        if (inSubmenu)
            closeSubmenu();
        else
            switchMenu(-1);
        return true;
    case Qt::Key_Escape:
        if (inSubmenu)
            closeSubmenu();
        else
            close();
        return true;
    default:
        return false;
    }
}

bool ToolbarDropDown::forwardToMainLevel(QEvent* event) {
    // The cast relies on eventFilter() passing in nothing but mouse moves, presses and releases.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    // Returning false leaves the event to the submenu itself, which is right while the pointer is
    // inside it.
    if (!_submenu || !_route || _submenu->rect().contains(_submenu->mapFromGlobal(global))) return false;
    const QPoint local = _route->mapFromGlobal(global);
    if (!_route->rect().contains(local)) {
        // Moves and releases outside both levels are left to the submenu; a press is what ends the
        // menu.
        if (event->type() != QEvent::MouseButtonPress) return false;
        close(); // a press outside every level ends the menu, as a desktop menu does
        return true;
    }
    ToolbarMenuRow* row = nullptr;
    // childAt() may give a widget inside a row, so the search climbs through the parents until it
    // meets the row.
    for (QWidget* at = _route->childAt(local); at && !row; at = at->parentWidget())
        row = qobject_cast<ToolbarMenuRow*>(at);
    // Over a divider or a control there is no row to act on, and the event is consumed.
    if (!row) return true;
    const QPointer<ToolbarMenuRow> target = row;
    if (event->type() == QEvent::MouseMove) {
        // Sends the same signal as a real hover, so the handler in rowsFor() moves the current row
        // and switches submenus. The row that owns the open submenu is left out because nothing
        // would change for it.
        if (target != _submenuRow) emit target->hovered();
    } else if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        if (target->item().kind == ToolbarMenuItem::Kind::submenu) {
            if (target != _submenuRow) openSubmenu(target->item(), target);
        } else {
            closeSubmenu();
            // The entry runs on the press, since the row itself does not receive it and so could
            // not pair it with a release. The pointer is tested again because closing the submenu
            // came in between.
            if (target) activate(target->item(), target);
        }
    }
    return true;
}

bool ToolbarDropDown::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event)->key());
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Mouse events are redirected for the submenu alone; those of the main popup take their
        // normal way to its rows.
        return watched == _submenu && forwardToMainLevel(event);
    default:
        return QObject::eventFilter(watched, event);
    }
}

void ToolbarDropDown::switchMenu(int direction) {
    QPointer<QWidget> anchor = _anchor;
    if (!anchor || !anchor->parentWidget()) return;
    QList<ToolbarSubmenuButton*> menus;
    for (auto* button : anchor->parentWidget()->findChildren<ToolbarSubmenuButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisible() && button->hasOpener()) menus << button;
    // Sorted by position, so Left and Right follow what is on screen and not the order in which
    // the buttons were created.
    std::sort(menus.begin(), menus.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->x(), a->y()) < std::pair(b->x(), b->y());
    });
    const int index = int(menus.indexOf(anchor));
    if (index < 0 || menus.size() < 2) return;
    // The list wraps round: from the last of 3 menus, Right gives (2 + 1 + 3) % 3 = 0, the first
    // one. The pointer is guarded because the click below may destroy the button.
    QPointer<ToolbarSubmenuButton> next = menus[(index + direction + menus.size()) % menus.size()];
    // This menu closes before the next one opens. The object stays usable for the rest of the
    // method because close() defers its deletion.
    close();
    next->click();
    if (!next) return;
    const auto opened = next->findChildren<ToolbarDropDown*>(Qt::FindDirectChildrenOnly);
    // Searched from the newest child backwards, skipping closing ones, since a button can still
    // own earlier drop-downs that await deletion.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        if (!(*it)->_closing) {
            (*it)->highlightFirstOnShow();
            break;
        }
}

// Callers run this before close(), while the menu is still up; without a session it does nothing.
void ToolbarDropDown::dismissStep() {
    if (_ffi) _ffi->inputModel().refreshMousePos();
}

// The item is taken by value so that its callbacks outlast the row it came from. Entries that end
// the menu close it before their action starts, so whatever the action opens does not compete with
// the popup.
void ToolbarDropDown::activate(ToolbarMenuItem item, QWidget*) {
    if (!item.enabled()) return;
    switch (item.kind) {
    case ToolbarMenuItem::Kind::action:
        dismissStep();
        close();
        detach(item.onPressed(), u"Failed to run the toolbar menu entry: "_qs);
        break;
    case ToolbarMenuItem::Kind::check:
        dismissStep();
        close();
        // The handler gets the opposite of the state the row was built with: a checked row sends
        // false.
        detach(item.onToggled(!item.checked), u"Failed to run the toolbar menu entry: "_qs);
        break;
    case ToolbarMenuItem::Kind::radio:
        if (item.closeOnActivate) {
            dismissStep();
            close();
            detach(item.onPressed(), u"Failed to run the toolbar menu entry: "_qs);
        } else {
            // The menu stays open, and the rebuild after the action moves the mark to the chosen
            // entry.
            detach(runThenRebuild(item.onPressed, this), u"Failed to run the toolbar menu entry: "_qs);
        }
        break;
    // Submenu rows arrive here when clicked and need nothing, because hovering or the keyboard
    // opens them.
    default:
        break;
    }
}

void ToolbarDropDown::close() {
    // Closing can be asked for from several places in one go, and the flag lets the first request
    // alone do the work and send the signal.
    if (std::exchange(_closing, true)) return;
    closeSubmenu();
    if (auto route = std::exchange(_route, nullptr)) {
        // Disconnected first, so that the popup's own closed signal does not lead back into this
        // method.
        disconnect(route, nullptr, this, nullptr);
        route->close();
    }
    emit closed();
    // Deletion is deferred because callers such as switchMenu() and the row handlers are still
    // running on this object.
    deleteLater();
}
