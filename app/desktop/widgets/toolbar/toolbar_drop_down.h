#pragma once

#include "common/toolbar/toolbar_menu_entries.h"
#include "desktop/widgets/material_mod_popup_menu.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class FFI;

// Sizes of the toolbar's drop-downs and their rows.
struct ToolbarMenuStyle {
    static constexpr int kRowHeight = 32;
    static constexpr int kRowMinWidth = 112; // a short menu still reads as a menu, not a tooltip
    static constexpr int kIndicatorSize = 16;
    // The indicator and the gap to the label: as wide as the indent, so that an indented row's
    // indicator or label starts under the label of the row above.
    static constexpr int kIndicatorSpace = 26;
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kTrailingSize = 20;
    static constexpr int kEditIconSize = 16;
    static constexpr int kDividerHeight = 17; // 8 above and below the line
    static constexpr int kIndent = kIndicatorSpace;
    static constexpr int kCornerRadius = 3;
    static constexpr int kFontPixelSize = 14;
};

// One row of a drop-down, turned from the entry records (or made for a submenu or a control).
struct ToolbarMenuItem {
    enum class Kind { action, check, radio, divider, submenu, widget };
    Kind kind = Kind::action;
    QString label;
    bool checked = false;
    // Radio rows that keep the drop-down: it is built again after the choice instead of closing.
    bool closeOnActivate = true;
    int indent = 0;
    std::function<QCoro::Task<>()> onPressed; // action and radio rows
    std::function<QCoro::Task<>(bool)> onToggled;
    std::function<QCoro::Task<>()> onTrailingPressed; // the edit button after the label
    QList<ToolbarMenuItem> children;                  // submenu rows
    std::function<QWidget*()> widget;                 // control rows: built with every build
    bool hasIcon = false;                             // a settings icon after the label
    int maxLabelWidth = 0;                            // > 0: a longer label is cut with an ellipsis

    bool enabled() const;

    static ToolbarMenuItem from(const TTextMenu& entry);
    static ToolbarMenuItem from(const TToggleMenu& entry);
    static ToolbarMenuItem from(const TRadioMenu& entry, bool closeOnActivate = true);
    static ToolbarMenuItem divider();
    static ToolbarMenuItem submenu(QString label, QList<ToolbarMenuItem> children);
    static ToolbarMenuItem control(std::function<QWidget*()> widget);
    static ToolbarMenuItem action(QString label, std::function<QCoro::Task<>()> onPressed);
};

// An empty list, for a builder whose session is gone.
QCoro::Task<QList<ToolbarMenuItem>> noToolbarMenuItems();
// Rows known at once, for a builder that asks nothing of the core.
QCoro::Task<QList<ToolbarMenuItem>> readyToolbarMenuItems(QList<ToolbarMenuItem> items);

// A painted row of a drop-down: the indicator of a check or radio row, the label, and a trailing edit
// button or submenu arrow. A disabled row shows grey and takes no press.
class ToolbarMenuRow : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarMenuRow(ToolbarMenuItem item, QWidget* parent = nullptr);

    const ToolbarMenuItem& item() const { return _item; }
    // The keyboard's current row, or the row whose submenu is open, shows as under the pointer.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _hovered || _highlighted; }
    QSize sizeHint() const override;
    QRect trailingRect() const;

signals:
    void activated();
    void trailingActivated();
    void hovered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ToolbarMenuItem _item;
    QWidget* _editIcon = nullptr;
    bool _hovered = false;
    bool _highlighted = false;
    bool _pressed = false;
};

// A drop-down of the session toolbar: its rows are built by an asynchronous builder each time it opens
// or is rebuilt, so they reflect the session at that moment. A plain, check or closing radio row first
// runs the dismiss step (the peer's pointer is moved back to where the local one is), closes the
// drop-down and then acts. Deletes itself once closed.
//
// Keyboard and pointer work as in a desktop menu bar: Up/Down move through the rows of the open level,
// Enter or Space acts, Right opens a submenu, Left or Escape close one level, and Left/Right on the
// main level switch to the toolbar's neighbouring drop-down. While a submenu is open (it is the
// active popup and takes every pointer event) hovering or pressing a row of the main level still
// reaches that row.
class ToolbarDropDown : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<QCoro::Task<QList<ToolbarMenuItem>>(ToolbarDropDown* dropDown)>;

    // Opens below `anchor` once the builder has answered.
    static ToolbarDropDown* open(QWidget* anchor, FFI* ffi, Builder builder);

    // Builds the rows again and shows them in place of the current ones.
    void rebuild();
    void close();
    bool isOpen() const { return bool(_route); }
    PopupMenuRoute* route() const { return _route; }
    PopupMenuRoute* submenuRoute() const { return _submenu; }
    const QList<ToolbarMenuItem>& items() const { return _items; }
    QWidget* anchor() const { return _anchor; }

    // What a press on a row does (tests press rows through it as well).
    void activate(ToolbarMenuItem item, QWidget* row = nullptr);
    void openSubmenu(const ToolbarMenuItem& item, QWidget* row);
    // The keyboard's current row of the main level and of the open submenu (null: none).
    ToolbarMenuRow* currentRow() const;
    ToolbarMenuRow* currentSubmenuRow() const;
    // The first row is current as soon as the rows show (a drop-down reached by the keyboard).
    void highlightFirstOnShow();

signals:
    // The rows were built and are shown.
    void built();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One level of rows the keyboard moves through: the main panel or the open submenu.
    struct Level {
        QList<QPointer<ToolbarMenuRow>> rows;
        int current = -1;
    };
    bool handleKey(int key);
    bool forwardToMainLevel(QEvent* event);
    void setCurrent(Level& level, int index);
    void step(Level& level, int direction);
    void enterSubmenu(int index);
    void switchMenu(int direction);
    void watch(PopupMenuRoute* route);
    ToolbarDropDown(QWidget* anchor, FFI* ffi, Builder builder);
    QCoro::Task<> build();
    QList<QWidget*> rowsFor(const QList<ToolbarMenuItem>& items, Level& level);
    void show(QList<ToolbarMenuItem> items);
    void dismissStep();
    void closeSubmenu();

    QPointer<QWidget> _anchor;
    QPointer<FFI> _ffi;
    Builder _builder;
    QList<ToolbarMenuItem> _items;
    QPointer<PopupMenuRoute> _route;
    QPointer<PopupMenuRoute> _submenu;
    QPointer<ToolbarMenuRow> _submenuRow;
    Level _main;
    Level _sub;
    quint64 _generation = 0;
    bool _closing = false;
    bool _highlightFirst = false;
};
