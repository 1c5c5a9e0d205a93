/*
 * Sets the focus from a one-shot timer that dies with its owner, and checks the target when it
 * fires.
 */
#include "field_focus.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

void requestFocusSoon(QWidget* owner, QWidget* target, int delayMs) {
    QPointer<QWidget> focusTarget = target;
    QTimer::singleShot(delayMs, owner, [focusTarget] {
        if (focusTarget) focusTarget->setFocus(Qt::OtherFocusReason);
    });
}
