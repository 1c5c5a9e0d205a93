#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// The per-display textures of a session; filled in by later work.
class TextureModel : public PendingSubModel {
public:
    explicit TextureModel(FFI* parent) : _parent(parent) {}

    void updateCurrentDisplay(int display) { forward(QStringLiteral("updateCurrentDisplay"), display); }
    void setTextureType(int display, bool gpu) {
        forward(QStringLiteral("setTextureType"), GlobalEvent{{"display", display}, {"gpu", gpu}});
    }

private:
    QPointer<FFI> _parent;
};
