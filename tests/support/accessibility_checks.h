#pragma once
// Walks a window's accessibility tree as a screen reader does and lists each control a user can
// reach (a button, a field, a box, a tab, a link) that has no accessible name.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace accessibility {

inline bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// The class, the nearest object name and the place of `node`, for a failure message.
inline QString describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    QString named;
    for (QObject* at = object; at && named.isEmpty(); at = at->parent())
        named = at->objectName();
    const QRect box = node->rect();
    return QStringLiteral("%1 (in '%2') at %3,%4 %5x%6")
        .arg(QString::fromLatin1(object ? object->metaObject()->className() : "?"), named)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// Every visible control under `root` without a name.
inline QStringList unnamedControls(QWidget* root) {
    QStringList found;
    std::function<void(QAccessibleInterface*, int)> walk = [&found, &walk](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 80) return;
        const auto state = node->state();
        if (state.invisible || state.offscreen) return;
        if (isControl(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) found << describe(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return found;
}

// A row of a menu as a screen reader reads it.
struct MenuRow {
    QAccessible::Role role;
    QString name;
    bool checkable;
    bool checked;
    bool operator==(const MenuRow&) const = default;
};

// The menu rows (items, check boxes, radio buttons) under `popup`, in the tree's order.
inline QList<MenuRow> menuRows(QWidget* popup) {
    QList<MenuRow> rows;
    std::function<void(QAccessibleInterface*, int)> walk = [&rows, &walk](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 80) return;
        const auto state = node->state();
        if (state.invisible) return;
        const auto role = node->role();
        if (role == QAccessible::MenuItem || role == QAccessible::CheckBox || role == QAccessible::RadioButton)
            rows << MenuRow{role, node->text(QAccessible::Name), bool(state.checkable), bool(state.checked)};
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(popup), 0);
    return rows;
}

} // namespace accessibility
