#pragma once

#include "desktop/widgets/window_drag.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class ActionIcon;
class DesktopTab;
class DesktopTabController;
class QScrollArea;

// Shows `rows` as a menu attached at the global `position`, opening as a context menu does (see
// rightMenuPosition); one such menu per window at a time (a new one closes the last), closed by a
// row, a click outside, or after five minutes. Returns the function that closes it.
std::function<void()> showRightMenu(QWidget* context, QList<QWidget*> rows, QPoint position);

// Where a context menu of `size` opened at the pointer `at` puts its top-left corner: at the
// pointer, opening right and down; to the left or upwards of it where there is no room on the
// `screen` (its usable area), and moved inside the screen when neither side has room. Never over
// the spot clicked when the screen leaves room beside it.
QPointF rightMenuPosition(QPointF at, QSizeF size, const QRectF& screen);

// The title bar of a tab host. Left, the drag area: the application icon and the scrollable strip
// of tab items; dragging its empty part moves the window, a double tap maximises or restores it and
// the wheel scrolls the strip. Right, the window's panel: the drop-down of hidden tabs, the window's
// tail and the window buttons. The strip follows the host's controller; colours follow the theme.
class DesktopTabBar : public QFrame {
    Q_OBJECT
public:
    // Made in `parent`, its place in the host, so that it is styled once.
    DesktopTabBar(DesktopTab* host, QWidget* parent);
    ~DesktopTabBar() override;

    // The tab items, in tab order (none when the strip hides the only tab).
    QList<QWidget*> items() const;
    ActionIcon* minimizeButton() const { return _minimize; }
    ActionIcon* maximizeButton() const { return _maximize; }
    ActionIcon* closeButton() const { return _close; }
    ActionIcon* hiddenTabsButton() const { return _hiddenTabs; }
    QScrollArea* strip() const { return _scroll; }
    // Opens the drop-down of hidden tabs under its button.
    void showHiddenTabsMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the controller; items of unchanged tabs stay unless `reuseItems` is false (theme, language).
    void rebuild(bool reuseItems = true);
    void retranslate();
    // The bar's one style sheet, in the window's brightness.
    void applySheet();
    // Once the strip is laid out: its extents to the scroll controller, each tab's visible part to the host.
    void scheduleReport();
    void reportExtents();
    // Every tab's visible part, or (`all` false) only of the tabs that came into view or left it.
    void reportVisibility(bool all = true);
    void updateMaximizeButton();
    void updateHiddenTabsButton();
    // Places the items from `from` on, each at its own width after the one before, and sizes the strip
    // to them; past `lastChanged`, the first item already in its place ends the walk.
    void placeItems(int from, int lastChanged);

    DesktopTab* _host;
    // Its own link: the host's members are gone while the host deletes this bar.
    QPointer<DesktopTabController> _controller;
    QWidget* _appIcon = nullptr;
    QScrollArea* _scroll;
    QWidget* _strip;
    // The tab items in tab order, placed by hand: a layout would measure every item on each change.
    QList<QWidget*> _items;
    ActionIcon* _hiddenTabs;
    ActionIcon* _minimize;
    ActionIcon* _maximize = nullptr;
    ActionIcon* _close;
    QPoint _hiddenTabsTapDown;
    // A press on the empty bar: a tap, or the drag of the window.
    WindowDrag _drag;
    bool _reportPending = false;
};
