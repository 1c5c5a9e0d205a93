#pragma once

#include "models/pending_sub_model.h"

#include <QImage>
#include <QPointer>

class FFI;

// The session's current frame image. Keeps the last decoded frame; painting, the first-image
// callbacks and texture rendering are filled in by later work.
class ImageModel : public PendingSubModel {
public:
    explicit ImageModel(FFI* parent) : _parent(parent) {}

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    QString peerId() const { return _peerId; }
    bool hasImage() const { return !_image.isNull(); }
    const QImage& image() const { return _image; }
    int imageDisplay() const { return _display; }

    void onRgba(int display, QImage image) {
        _display = display;
        _image = std::move(image);
        emit changed();
    }
    void dropImage() {
        _image = {};
        emit changed();
    }
    void clearCallbacksOnFirstImage() { forward(QStringLiteral("clearCallbacksOnFirstImage")); }
    void updateUseTextureRender() { forward(QStringLiteral("updateUseTextureRender")); }
    void onEvent2UIRgba() { forward(QStringLiteral("onEvent2UIRgba")); }
    void setUseTextureRender(bool on) { forward(QStringLiteral("setUseTextureRender"), on); }

private:
    QPointer<FFI> _parent;
    QString _peerId;
    QImage _image;
    int _display = 0;
};
