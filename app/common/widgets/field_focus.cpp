#include "field_focus.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

void requestFocusSoon(QWidget* owner, QWidget* target) {
    QPointer<QWidget> focusTarget = target;
    QTimer::singleShot(kFieldFocusDelayMs, owner, [focusTarget] {
        if (focusTarget) focusTarget->setFocus(Qt::OtherFocusReason);
    });
}
