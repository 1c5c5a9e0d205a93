#pragma once
// Looks that a user sees at once, checked on live widgets: a row of fields and buttons side by side
// shares one height.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

namespace layout {

// A field, a text button or a box; icon buttons, checks and radios have their own sizes.
inline bool isRowControl(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget)) return true;
    return qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QToolButton*>(widget) &&
           !qobject_cast<const QCheckBox*>(widget) && !qobject_cast<const QRadioButton*>(widget);
}

// Each horizontal row under `root` whose visible controls differ in height, with their names and heights.
inline QStringList rowsOfMixedHeights(QWidget* root) {
    QStringList found;
    for (auto* row : root->findChildren<QHBoxLayout*>()) {
        QStringList controls;
        int lowest = INT_MAX;
        int highest = 0;
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            if (!widget || !widget->isVisible() || !isRowControl(widget)) continue;
            lowest = std::min(lowest, widget->height());
            highest = std::max(highest, widget->height());
            controls << QStringLiteral("%1 %2").arg(widget->objectName(), QString::number(widget->height()));
        }
        if (controls.size() > 1 && highest - lowest > 1) found << controls.join(QStringLiteral(", "));
    }
    return found;
}

} // namespace layout
