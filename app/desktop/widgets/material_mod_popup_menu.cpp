/*
 * Shows a list of row widgets as a popup next to an anchor and lets a coroutine wait until it
 * closes. showMenu builds a PopupMenuRoute, the popup window, around a PopupMenu, which holds the
 * rows in a scroll area and links each PopupMenuItem back to itself. A tapped item runs its action
 * and then calls the menu's pop, whose handler closes the route. Hiding or destroying the route
 * marks it closed, which is what showMenu waits for.
 */
#include "material_mod_popup_menu.h"

#include "common/my_theme.h"
#include "engine.h"
#include "screens.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <cmath>
#include <limits>

// Starts at the anchor's top left corner, or with the right edges aligned for right-to-left, then
// pushes the menu into the screen whose centre is nearest the anchor's centre. On a screen from 0
// to 1920, a menu 200 wide at 1850 would end at 2050, so it moves to 1720. Without screens the
// starting point is returned unchanged.
QPointF popupMenuPosition(const QRectF& anchor, const QSizeF& size, const QList<QRectF>& screens,
                          Qt::LayoutDirection direction) {
    double left = direction == Qt::RightToLeft ? anchor.right() - size.width() : anchor.left();
    double top = anchor.top();
    if (screens.isEmpty()) return {left, top};
    const QPointF centre = anchor.center();
    QRectF screen = screens.first();
    double best = std::numeric_limits<double>::infinity();
    for (const QRectF& candidate : screens) {
        const QPointF d = candidate.center() - centre;
        const double distance = std::hypot(d.x(), d.y());
        // Strictly less, so of two equally near screens the earlier in the list wins.
        if (distance < best) {
            best = distance;
            screen = candidate;
        }
    }
    if (left < screen.left())
        left = screen.left();
    else if (left + size.width() > screen.right())
        left = screen.right() - size.width();
    if (top < screen.top())
        top = screen.top();
    else if (top + size.height() > screen.bottom())
        top = screen.bottom() - size.height();
    return {left, top};
}

namespace {
// Under the window's view when it has one: the menu then takes the window's theme and finds its
// window's state; else under the window.
QWidget* popupParent(QWidget* context) {
    if (!context) return nullptr;
    if (const auto engine = Engine::of(context)) return engine->view();
    return context->window();
}
} // namespace

PopupMenuItem::PopupMenuItem(QWidget* child, std::function<void()> onTap, int height,
                             std::optional<QMargins> padding, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
    setMinimumHeight(height);
    setAttribute(Qt::WA_Hover);
    setAccessibleDescription(u"button"_qs);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding.value_or(PopupMenuStyle::kItemPadding));
    layout->setSpacing(0);
    // A child that expands fills the row, so that what it puts at its end lines up in every row.
    if (child && child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
        layout->addWidget(child, 1, Qt::AlignVCenter);
        return;
    }
    if (child) layout->addWidget(child, 0, Qt::AlignLeading | Qt::AlignVCenter);
    layout->addStretch(1);
}

void PopupMenuItem::tap() {
    // The row's own action first, then the menu closes (the stock toolkit menu closes first).
    QPointer<PopupMenuItem> self = this;
    if (_onTap) _onTap();
    if (self && _menu && _menu->canPop()) _menu->pop();
}

void PopupMenuItem::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PopupMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = std::exchange(_pressed, false);
    event->accept();
    // A press dragged off the row and released elsewhere does not count as a tap, nor does a
    // release without a left press on this row before it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void PopupMenuItem::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PopupMenuItem::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void PopupMenuItem::paintEvent(QPaintEvent*) {
    if (!_hovered) return;
    QPainter painter(this);
    painter.fillRect(rect(), MyTheme::theme(MyTheme::brightnessOf(this)).hover);
}

PopupMenuDivider::PopupMenuDivider(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void PopupMenuDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(MyTheme::theme(MyTheme::brightnessOf(this)).dialogBorder);
    const int y = height() / 2;
    painter.drawLine(0, y, width(), y);
}

PopupMenu::PopupMenu(QList<QWidget*> rows, QWidget* parent)
    : QWidget(parent), _rows(std::move(rows)), _scroll(new QScrollArea) {
    auto list = new QWidget;
    auto listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, PopupMenuStyle::kVerticalPadding, 0, PopupMenuStyle::kVerticalPadding);
    listLayout->setSpacing(0);
    for (QWidget* row : _rows) {
        // Gives the item its way to close the menu after a tap; other rows, such as dividers, need
        // none.
        if (auto item = qobject_cast<PopupMenuItem*>(row)) item->setMenu(this);
        listLayout->addWidget(row);
    }
    // Takes up spare height, so the rows stay together at the top when the area is taller than
    // they are.
    listLayout->addStretch(1);
    list->setAutoFillBackground(false);
    _scroll->setWidget(list);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // the border line
    layout->addWidget(_scroll);
}

void PopupMenu::pop() {
    // The local copy hides the method of the same name, so this calls the handler, and the copy
    // keeps the handler alive should the call destroy this menu.
    if (auto pop = _pop) pop();
}

QList<QSize> PopupMenu::measuredSizes() const {
    QList<QSize> sizes;
    for (const QWidget* row : _rows)
        sizes << row->size();
    return sizes;
}

int PopupMenu::contentHeight() const {
    // Must match the constructor's layout: the list's padding above and below, plus one pixel of
    // border at each end. sizeHint adds the same 2 pixels to the width.
    int height = 2 * PopupMenuStyle::kVerticalPadding + 2;
    for (const QWidget* row : _rows)
        height += std::max(row->sizeHint().height(), row->minimumHeight());
    return height;
}

QSize PopupMenu::sizeHint() const {
    int width = 0;
    for (const QWidget* row : _rows)
        width = std::max(width, row->sizeHint().width());
    return {width + 2, contentHeight()};
}

void PopupMenu::paintEvent(QPaintEvent*) {
    const ThemeData& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    QPainter painter(this);
    painter.fillRect(rect(), theme.menuBackground);
    painter.setPen(theme.menuBorder);
    // One pixel less each way, because a one-pixel outline is drawn just past the rectangle's
    // right and bottom edges and would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

PopupMenuRoute::PopupMenuRoute(QWidget* context, QList<QWidget*> rows, const QRectF& anchor,
                               const Screens& screens, std::optional<double> elevation)
    : QWidget(popupParent(context), Qt::Popup | Qt::FramelessWindowHint),
      _menu(new PopupMenu(std::move(rows))) {
    // The route owns itself once shown, so holders need a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    if (elevation) _menu->setElevation(*elevation);
    QPointer<PopupMenuRoute> self = this;
    _menu->setPopHandler([self] {
        if (self) self->close();
    });
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_menu);
    // Last, since the size is taken from the menu and from this widget's finished layout.
    place(anchor, screens);
}

void PopupMenuRoute::place(const QRectF& anchor, const Screens& screens) {
    QList<QRectF> areas;
    for (const ScreenInfo& screen : screens.screens())
        areas << screen.visibleFrame;
    ensurePolished(); // the rows' fonts decide the size
    QSize size = _menu->sizeHint();
    if (const auto screen = screens.screenFor(anchor);
        screen && size.height() > screen->visibleFrame.height()) {
        // Limited to the screen: the list scrolls, and its scroll bar needs room beside the rows.
        size.setHeight(int(screen->visibleFrame.height()));
        size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    }
    size = size.expandedTo(minimumSizeHint());
    // Placed with the final size; using the unlimited height would push a tall menu above the top
    // of the screen.
    const QPointF at = popupMenuPosition(anchor, size, areas, layoutDirection());
    setGeometry(QRect(at.toPoint(), size));
}

PopupMenuRoute::~PopupMenuRoute() {
    // Needed beside hideEvent: once the base class destructor runs, this class's override is no
    // longer called, and a waiting coroutine must still be released.
    markClosed();
}

void PopupMenuRoute::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    markClosed();
}

void PopupMenuRoute::markClosed() {
    // Reached from both hiding and destruction, so the signal depends on the answer of complete().
    if (_whenClosed.complete()) emit closed();
}

QCoro::Task<> showMenu(QWidget* context, QList<QWidget*> rows, QRectF anchor, std::optional<double> elevation,
                       const Screens* screens) {
    SystemScreens systemScreens;
    // Guarded because the route deletes itself on close, which can happen as early as show().
    QPointer<PopupMenuRoute> route =
        new PopupMenuRoute(context, std::move(rows), anchor, screens ? *screens : systemScreens, elevation);
    route->show();
    // A route already gone or hidden is not waited for. Nothing is read from the route after the
    // wait.
    if (route && route->isVisible()) co_await route->untilClosed();
}

PopupMenuRoute* openMenuRoute(const QWidget* context) {
    if (!context) return nullptr;
    for (auto route : context->window()->findChildren<PopupMenuRoute*>())
        if (route->isVisible()) return route;
    return nullptr;
}
