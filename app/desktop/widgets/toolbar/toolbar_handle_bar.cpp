/*
 * Builds and paints the bar that holds the drag grip and the window buttons. The constructor
 * creates the widgets, but the grip's icon and the texts of two buttons are set only by
 * applyState(), which also stores the edge that paintEvent() reads to choose the rounded corners.
 * setGhost() empties the bar for a drag by hiding its visible children, and keeps a list of them
 * so that the same ones return afterwards.
 */
#include "desktop/widgets/toolbar/toolbar_handle_bar.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "window_context.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
// Quarter turns of the up-pointing chevron toward an edge.
double turnsToward(ToolbarEdge edge) {
    switch (edge) {
    case ToolbarEdge::right:
        return 0.25;
    case ToolbarEdge::bottom:
        return 0.5;
    case ToolbarEdge::left:
        return 0.75;
    case ToolbarEdge::top:
        break;
    }
    return 0.0;
}
} // namespace

ToolbarHandleBar::ToolbarHandleBar(Actions actions, QWidget* translateContext, QWidget* parent)
    : QWidget(parent), _translateContext(translateContext) {
    setObjectName(u"toolbarHandleBar"_qs);
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(1, 0, 1, 1);
    _layout->setSpacing(0);
    _grip = new QWidget;
    _grip->setObjectName(u"toolbarGrip"_qs);
    _grip->setFixedSize(ToolbarTheme::kHandleIconSize, ToolbarTheme::kHandleIconSize);
    _grip->setCursor(Qt::OpenHandCursor);
    _layout->addWidget(_grip);

    _fullscreenIcon = new SvgIcon(u":/assets/toolbar/fullscreen.svg"_qs, ToolbarTheme::kHandleIconSize);
    _fullscreen = new ToolbarHandleButton(_fullscreenIcon, QString(), actions.toggleFullscreen);
    _fullscreen->setObjectName(u"toolbarFullscreen"_qs);
    _minimize = new ToolbarHandleButton(new SvgIcon(u":/assets/toolbar/minimize.svg"_qs, ToolbarTheme::kHandleIconSize),
                                        tr(u"Minimize"_qs), actions.minimize);
    _minimize->setObjectName(u"toolbarMinimize"_qs);
    _chevron = new SvgIcon(u":/assets/toolbar/chevron_up.svg"_qs, ToolbarTheme::kHandleIconSize);
    _collapse = new ToolbarHandleButton(_chevron, QString(), actions.toggleCollapse);
    _collapse->setObjectName(u"toolbarCollapse"_qs);
    _layout->addWidget(_fullscreen);
    _layout->addWidget(_minimize);
    _layout->addWidget(_collapse);
}

QString ToolbarHandleBar::tr(const QString& text) const {
    // The context is held by a QPointer, so once that widget is destroyed the lookup gets a null
    // window context instead of a dangling pointer.
    return toolbarText(_translateContext ? WindowContext::of(_translateContext) : nullptr, text);
}

QWidget* ToolbarHandleBar::grip() const {
    return _grip;
}

void ToolbarHandleBar::setMonitorSwitch(MinimizedMonitorSwitchButton* button) {
    _monitorSwitch = button;
    // Index 1 puts the switch directly after the grip, ahead of full screen. The insertion also
    // makes the button a child of the bar, which then deletes it.
    _layout->insertWidget(1, button);
}

void ToolbarHandleBar::applyState(ToolbarEdge edge, bool collapsed, bool fullscreen) {
    _edge = edge;
    const bool horizontal = isHorizontalEdge(edge);
    _layout->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The border runs on every side but the docked one.
    switch (edge) {
    case ToolbarEdge::top:
        _layout->setContentsMargins(1, 0, 1, 1);
        break;
    case ToolbarEdge::bottom:
        _layout->setContentsMargins(1, 1, 1, 0);
        break;
    case ToolbarEdge::left:
        _layout->setContentsMargins(0, 1, 1, 1);
        break;
    case ToolbarEdge::right:
        _layout->setContentsMargins(1, 1, 0, 1);
        break;
    }
    const QString grip = horizontal ? u":/assets/toolbar/drag_indicator.svg"_qs : u":/assets/toolbar/drag_handle.svg"_qs;
    // The icon is rebuilt only when the bar turns between horizontal and vertical, while its
    // colour is read again on every call.
    if (!_gripIcon || _gripIcon->path() != grip) {
        delete _gripIcon;
        _gripIcon = new SvgIcon(grip, ToolbarTheme::kHandleIconSize, std::nullopt, _grip);
        // Presses must fall through the icon to the grip, which has the open-hand cursor and
        // starts the drag.
        _gripIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        _gripIcon->show();
    }
    _gripIcon->setColor(MyTheme::color(this).dragIndicator);
    if (_monitorSwitch) {
        _monitorSwitch->refresh();
        // Comes after refresh() so that an expanded toolbar hides the switch whatever the refresh
        // did to its visibility.
        if (!collapsed) _monitorSwitch->setVisible(false);
    }
    // Deleting the old icon also detaches it from its parent, so the button won't delete it a
    // second time.
    delete _fullscreenIcon;
    _fullscreenIcon = new SvgIcon(fullscreen ? u":/assets/toolbar/fullscreen_exit.svg"_qs
                                             : u":/assets/toolbar/fullscreen.svg"_qs,
                                  ToolbarTheme::kHandleIconSize, std::nullopt, _fullscreen);
    _fullscreenIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fullscreenIcon->show();
    // The text names what a press will do, not the present state: in full screen it reads "Exit
    // Fullscreen".
    _fullscreen->setToolTip(tr(fullscreen ? u"Exit Fullscreen"_qs : u"Fullscreen"_qs));
    _fullscreen->setAccessibleName(_fullscreen->toolTip());
    _minimize->setVisible(fullscreen);
    _collapse->setToolTip(tr(collapsed ? u"Show Toolbar"_qs : u"Hide Toolbar"_qs));
    _collapse->setAccessibleName(_collapse->toolTip());
    // Expanded, the chevron points at the docked edge; collapsed, half a turn more points it away.
    // Docked right that is 0.25, then 0.75 (left); docked left and collapsed the sum is 1.25, a
    // full turn past 0.25.
    _chevron->setTurns(turnsToward(edge) + (collapsed ? 0.5 : 0.0));
    QWidget::update();
}

void ToolbarHandleBar::setGhost(bool ghost) {
    // Needed for correctness: a second setGhost(true) would clear the list, find no visible child
    // to record, and leave the buttons hidden for good.
    if (_ghost == ghost) return;
    _ghost = ghost;
    setAttribute(Qt::WA_TransparentForMouseEvents, ghost);
    if (ghost) {
        // The fixed size keeps the bar's place while its buttons are hidden.
        setFixedSize(size());
        _hiddenByGhost.clear();
        for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible()) {
                // Children that are already hidden, such as minimise outside full screen, are not
                // recorded, so the end of the drag doesn't reveal them.
                _hiddenByGhost.append(child);
                child->hide();
            }
    } else {
        // An entry is null if its child was deleted during the drag.
        for (const auto& child : std::as_const(_hiddenByGhost))
            if (child) child->show();
        _hiddenByGhost.clear();
        // Undoes setFixedSize(), which had set both limits, so the layout can size the bar again.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    QWidget::update();
}

void ToolbarHandleBar::paintEvent(QPaintEvent*) {
    if (_ghost) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    const auto& colors = MyTheme::color(this);
    const double r = ToolbarTheme::kHandleRadius;
    // The half-pixel inset centres the 1-pixel pen on whole pixels: a bar 100 wide gets a box from
    // 0.5 to 99.5, and the line fills columns 0 and 99 without blur.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Rounded on the corners away from the docked edge.
    const bool tl = _edge == ToolbarEdge::bottom || _edge == ToolbarEdge::right;
    // Inside this function the name hides the translating tr().
    const bool tr = _edge == ToolbarEdge::bottom || _edge == ToolbarEdge::left;
    const bool br = _edge == ToolbarEdge::top || _edge == ToolbarEdge::left;
    const bool bl = _edge == ToolbarEdge::top || _edge == ToolbarEdge::right;
    QPainterPath path;
    // The outline runs clockwise from the top left. A square corner is reached exactly; a rounded
    // one stops r short and curves around it. Docked at the top, only the two bottom corners
    // curve.
    path.moveTo(box.left() + (tl ? r : 0), box.top());
    path.lineTo(box.right() - (tr ? r : 0), box.top());
    if (tr) path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    path.lineTo(box.right(), box.bottom() - (br ? r : 0));
    if (br) path.quadTo(box.bottomRight(), QPointF(box.right() - r, box.bottom()));
    path.lineTo(box.left() + (bl ? r : 0), box.bottom());
    if (bl) path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - r));
    path.lineTo(box.left(), box.top() + (tl ? r : 0));
    if (tl) path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    path.closeSubpath();
    // Filled first, so that the border is drawn over the edge of the background.
    painter.fillPath(path, theme.menuBackground);
    painter.setPen(QPen(colors.toolbarBorder, 1));
    painter.drawPath(path);
}
