/*
 * Gives chosen widgets an accessibility interface that reports a page tab or a link instead of the
 * role Qt would derive from their class. The wanted role is kept as a dynamic property on the
 * widget. A factory registered with QAccessible reads that property whenever Qt needs an interface
 * for an object, and picks the matching subclass; for other objects it returns null, so Qt goes on
 * to its other factories.
 */
#include "accessible_roles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVariant>

namespace {

// The role a widget asked for, kept on the widget itself.
constexpr const char* kRoleProperty = "accessibleRoleOf";

class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(QWidget* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) return button->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        auto* button = qobject_cast<QAbstractButton*>(widget());
        // A button that is not checkable takes its state from the property too; a property never
        // set reads as false.
        state.selected = button && button->isCheckable() ? button->isChecked() : widget()->property("selected").toBool();
        state.checkable = false; // a tab is chosen, not ticked
        state.checked = false;
        return state;
    }

    QStringList actionNames() const override {
        return qobject_cast<QAbstractButton*>(widget()) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && name == pressAction() && button->isEnabled())
            button->click();
    }
};

class LinkAccessible : public QAccessibleWidget {
public:
    // Asked for while the label is being destroyed too, when it is only a QWidget any more.
    explicit LinkAccessible(QWidget* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !widget()->isEnabled()) return;
        // A label has no click(), so the press is a Return key event, which the widget has to
        // handle in its own key handling. sendEvent delivers it before returning, so the event can
        // live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
    }
};

QAccessibleInterface* roleFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Without the property the variant is invalid and toInt() gives 0, which matches neither role.
    const int role = object->property(kRoleProperty).toInt();
    if (role == QAccessible::PageTab) return new PageTabAccessible(static_cast<QWidget*>(object));
    if (role == QAccessible::Link) return new LinkAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void expose(QWidget* widget, QAccessible::Role role) {
    // The initializer of the static runs once, so the factory is installed on first use and not
    // again for each widget.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    // Set before the query below, because that query may itself build the interface through
    // roleFactory, which reads this property.
    widget->setProperty(kRoleProperty, int(role));
    // An interface made before (a name set earlier makes one) would keep the old role.
    if (auto* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void exposeAsPageTab(QWidget* tab) {
    expose(tab, QAccessible::PageTab);
}

void exposeAsLink(QLabel* link) {
    expose(link, QAccessible::Link);
}
