#pragma once

#include "completer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class Screens;
class PopupMenu;

// Sizes of the popup menu panel and its rows.
struct PopupMenuStyle {
    static constexpr int kVerticalPadding = 8;
    static constexpr double kDefaultElevation = 8;
    static constexpr int kRowHeight = 20;
    static constexpr QMargins kItemPadding{16, 0, 16, 0};
};

// Where the menu's top-left corner goes: on the anchor's top-left corner (right to left: its right
// edge on the anchor's right edge), moved inside the screen nearest to the anchor's centre (the
// first screen wins ties). Global logical coordinates; `screens` are the screens' usable areas.
QPointF popupMenuPosition(const QRectF& anchor, const QSizeF& size, const QList<QRectF>& screens,
                          Qt::LayoutDirection direction = Qt::LeftToRight);

// A row of the menu: its `child` at the start edge (across the row when it expands), at least
// `height` high. A tap runs `onTap`, then closes the menu when the menu can close.
class PopupMenuItem : public QWidget {
    Q_OBJECT
public:
    PopupMenuItem(QWidget* child, std::function<void()> onTap = {}, int height = PopupMenuStyle::kRowHeight,
                  std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    // The menu this row is in (set when the menu takes the row).
    PopupMenu* menu() const { return _menu; }
    void setMenu(PopupMenu* menu) { _menu = menu; }
    void tap();
    bool isHovered() const { return _hovered; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onTap;
    QPointer<PopupMenu> _menu;
    bool _hovered = false;
    bool _pressed = false;
};

// A horizontal divider line occupying `height`.
class PopupMenuDivider : public QWidget {
    Q_OBJECT
public:
    explicit PopupMenuDivider(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The menu panel: the rows stacked in a scrollable list with 8 pixels above and below, as wide as
// its widest row. Without a route (a caller placing it itself) it can close only when the caller
// gives it a way to (setPopHandler).
class PopupMenu : public QWidget {
    Q_OBJECT
public:
    explicit PopupMenu(QList<QWidget*> rows, QWidget* parent = nullptr);

    bool canPop() const { return bool(_pop); }
    void pop();
    void setPopHandler(std::function<void()> pop) { _pop = std::move(pop); }

    const QList<QWidget*>& rows() const { return _rows; }
    // The rows' sizes as last laid out.
    QList<QSize> measuredSizes() const;
    // The panel's height without scrolling.
    int contentHeight() const;
    QSize sizeHint() const override;
    double elevation() const { return _elevation; }
    void setElevation(double elevation) { _elevation = elevation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QWidget*> _rows;
    QScrollArea* _scroll;
    std::function<void()> _pop;
    double _elevation = PopupMenuStyle::kDefaultElevation;
};

// The menu shown as a popup window: placed at the anchor inside the nearest screen, limited to that
// screen's height (the list scrolls), closed by a row or by a click outside.
class PopupMenuRoute : public QWidget {
    Q_OBJECT
public:
    PopupMenuRoute(QWidget* context, QList<QWidget*> rows, const QRectF& anchor, const Screens& screens,
                   std::optional<double> elevation);
    // A route destroyed with its window while still open counts as closed, so no waiter is left behind.
    ~PopupMenuRoute() override;

    PopupMenu* menu() const { return _menu; }
    // Completes once the route closes or goes; safe to await past the route's life (a queued
    // signal to the route itself would be dropped with it).
    QCoro::Task<> untilClosed() const { return _whenClosed.future(); }
    void place(const QRectF& anchor, const Screens& screens);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void markClosed();

    PopupMenu* _menu;
    Completer<void> _whenClosed;
};

// Opens the menu at `anchor` (global) and completes when it closes, by a row or a dismissal.
// `screens` defaults to the system's.
QCoro::Task<> showMenu(QWidget* context, QList<QWidget*> rows, QRectF anchor,
                       std::optional<double> elevation = std::nullopt, const Screens* screens = nullptr);
// The open route of a menu shown from `context`, if any (tests, and callers closing it).
PopupMenuRoute* openMenuRoute(const QWidget* context);
