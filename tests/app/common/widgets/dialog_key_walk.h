#pragma once

// A keyboard user's round through a shown dialog: type into every empty field, Tab once round
// every stop, press Enter where the focus is. Counts what Enter ran and notes each Tab stop that a
// user could not see or a screen reader could not name.
#include "common/widgets/custom_alert_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

struct DialogKeyWalk {
    int submitted = 0;   // runs of the dialog's submit by Enter
    int buttonsPressed = 0;
    int stops = 0;       // the Tab stops met in one round
    QStringList faults;  // stops that are hidden or have no name
    bool backAtStart = false;
};

namespace dialog_keys {

// The name a screen reader reads for `widget`.
inline QString accessibleNameOf(QWidget* widget) {
    auto* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name).trimmed() : QString();
}

inline QWidget* focused(QWidget* dialog) { return dialog->window()->focusWidget(); }

// Types `text` into every visible, empty, editable line edit of `dialog`, focuses the first one,
// then walks the Tab chain once round and presses Enter.
inline DialogKeyWalk walk(CustomAlertDialog* dialog, const QString& text) {
    DialogKeyWalk result;
    if (!dialog) return result;
    QObject counting; // cuts the counters' links when the walk ends
    QObject::connect(dialog, &CustomAlertDialog::submitted, &counting, [&result] { ++result.submitted; });
    for (auto* action : dialog->actions())
        if (auto* button = qobject_cast<QAbstractButton*>(action))
            QObject::connect(button, &QAbstractButton::clicked, &counting, [&result] { ++result.buttonsPressed; });
    QLineEdit* first = nullptr;
    for (auto* edit : dialog->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly()) continue;
        if (!first) first = edit;
        if (edit->text().isEmpty()) QTest::keyClicks(edit, text);
    }
    if (first) first->setFocus(Qt::OtherFocusReason);
    // Without a line edit: where the dialog put the focus, else the first stop Tab reaches.
    QWidget* start = first;
    if (!start && focused(dialog) != dialog && dialog->isAncestorOf(focused(dialog))) start = focused(dialog);
    // Round the chain until the focus is back where it began; a chain longer than this is a trap.
    constexpr int kMaxStops = 40;
    for (int i = 0; i < kMaxStops; ++i) {
        QTest::keyClick(focused(dialog) ? focused(dialog) : dialog, Qt::Key_Tab);
        QWidget* now = focused(dialog);
        if (!now || !dialog->isAncestorOf(now)) {
            result.faults << u"Tab left the dialog"_qs;
            break;
        }
        ++result.stops;
        if (!now->isVisible()) result.faults << u"hidden stop %1"_qs.arg(QString::fromLatin1(now->metaObject()->className()));
        if (accessibleNameOf(now).isEmpty())
            result.faults << u"unnamed stop %1 '%2'"_qs.arg(QString::fromLatin1(now->metaObject()->className()),
                                                            now->objectName());
        if (now == start) {
            result.backAtStart = true;
            break;
        }
        if (!start) start = now;
    }
    QTest::keyClick(focused(dialog) ? focused(dialog) : dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    return result;
}

} // namespace dialog_keys
