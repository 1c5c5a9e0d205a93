#pragma once
// The Tab chain of a window as a keyboard user meets it: each stop in order, and the ones a user
// could not see or a screen reader could not name.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace tab_chain {

struct Walk {
    QList<QWidget*> stops; // in order, the first stop again excluded
    QStringList faults;
};

inline QString describe(QWidget* widget) {
    QString named;
    for (QObject* at = widget; at && named.isEmpty(); at = at->parent()) named = at->objectName();
    return QStringLiteral("%1 (in '%2')").arg(QString::fromLatin1(widget->metaObject()->className()), named);
}

inline QString nameOf(QWidget* widget) {
    auto* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name).trimmed() : QString();
}

// Presses Tab in `window` until the focus comes back to a stop already met (at most `limit`).
inline Walk walk(QWidget* window, int limit = 80) {
    Walk result;
    for (int i = 0; i < limit; ++i) {
        QWidget* from = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = window->focusWidget();
        if (!now || result.stops.contains(now)) break;
        result.stops << now;
        if (!now->isVisible()) result.faults << u"hidden: "_qs + describe(now);
        else if (nameOf(now).isEmpty()) result.faults << u"unnamed: "_qs + describe(now);
    }
    return result;
}

} // namespace tab_chain
