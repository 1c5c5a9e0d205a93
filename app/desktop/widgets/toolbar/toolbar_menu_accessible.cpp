/*
 * Describes the toolbar's menu buttons, drop-downs and painted rows to assistive technology. Once
 * installed, the factory matches an object's class name and wraps it in an interface that reads
 * its state live from the widget. Actions requested through an interface go out as the row's own
 * signals or as a button click, so they take the same path as the pointer.
 */
#include "desktop/widgets/toolbar/toolbar_menu_accessible.h"

#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_drop_down.h"

#include <QAccessibleWidget>

namespace {

class ToolbarMenuRowAccessible : public QAccessibleWidget {
public:
    // The role is computed before the base class exists, hence the static roleOf(), and is then
    // fixed for the life of the interface.
    explicit ToolbarMenuRowAccessible(ToolbarMenuRow* row) : QAccessibleWidget(row, roleOf(row->item())) {}

    static QAccessible::Role roleOf(const ToolbarMenuItem& item) {
        switch (item.kind) {
        case ToolbarMenuItem::Kind::check: return QAccessible::CheckBox;
        case ToolbarMenuItem::Kind::radio: return QAccessible::RadioButton;
        default: return QAccessible::MenuItem;
        }
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->item().label;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const ToolbarMenuItem& item = row()->item();
        // A row without an action of its own still counts as usable if its edit button works;
        // doAction() then presses that button.
        state.disabled = !item.enabled() && !item.onTrailingPressed;
        state.focusable = !state.disabled;
        // Focus follows the highlight, under the pointer or from the keyboard, rather than Qt's
        // widget focus.
        state.focused = row()->isHighlighted();
        state.hasPopup = item.kind == ToolbarMenuItem::Kind::submenu;
        if (item.kind == ToolbarMenuItem::Kind::check || item.kind == ToolbarMenuItem::Kind::radio) {
            state.checkable = true;
            state.checked = item.checked;
        }
        return state;
    }

    QStringList actionNames() const override {
        // An empty list also blocks doAction(), which accepts only names returned here.
        if (state().disabled) return {};
        return {row()->item().kind == ToolbarMenuItem::Kind::check ? toggleAction() : pressAction()};
    }

    // Nothing may touch the row after the emit, since activating it can close the drop-down it
    // belongs to. The last branch is reached only by a row with just an edit button, because
    // unusable rows have already returned.
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        ToolbarMenuRow* target = row();
        const ToolbarMenuItem& item = target->item();
        if (item.kind == ToolbarMenuItem::Kind::submenu)
            emit target->hovered(); // opens it, as the pointer does
        else if (item.enabled())
            emit target->activated();
        else
            emit target->trailingActivated();
    }

private:
    ToolbarMenuRow* row() const { return static_cast<ToolbarMenuRow*>(widget()); }
};

// A toolbar button that opens a drop-down: a menu button, pressed as a click does.
class ToolbarMenuButtonAccessible : public QAccessibleWidget {
public:
    explicit ToolbarMenuButtonAccessible(ToolbarSubmenuButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& name) override {
        // The names are offered even while the button is disabled, so the enabled check has to be
        // made here.
        if (actionNames().contains(name) && widget()->isEnabled())
            static_cast<ToolbarSubmenuButton*>(widget())->click();
    }
};

} // namespace

// Qt calls the factory with the object's class name and then those of its base classes, so
// subclasses match too and the casts hold. Null leaves the object to other factories or Qt's
// default.
QAccessibleInterface* toolbarMenuAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String(ToolbarMenuRow::staticMetaObject.className()))
        return new ToolbarMenuRowAccessible(static_cast<ToolbarMenuRow*>(object));
    if (className == QLatin1String(ToolbarSubmenuButton::staticMetaObject.className()))
        return new ToolbarMenuButtonAccessible(static_cast<ToolbarSubmenuButton*>(object));
    if (className == QLatin1String(PopupMenuRoute::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PopupMenu);
    return nullptr;
}

void installToolbarMenuAccessible() {
    // The static's initialiser runs once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(toolbarMenuAccessible);
        return true;
    }();
    (void)installed;
}
