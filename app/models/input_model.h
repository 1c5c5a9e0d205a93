#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// Keyboard, mouse and touch input of a session; filled in by later work.
class InputModel : public PendingSubModel {
public:
    explicit InputModel(FFI* parent) : _parent(parent) {}

    bool relativeMouseMode() const { return false; }
    void updateTrackpadSpeed() { forward(QStringLiteral("updateTrackpadSpeed")); }
    void updateKeyboardMode() { forward(QStringLiteral("updateKeyboardMode")); }
    void resetModifiers() { forward(QStringLiteral("resetModifiers")); }
    void exitRelativeMouseMode() { forward(QStringLiteral("exitRelativeMouseMode")); }
    void exitRelativeMouseModeWithKeyRelease() {
        forward(QStringLiteral("exitRelativeMouseModeWithKeyRelease"));
    }

private:
    QPointer<FFI> _parent;
};
