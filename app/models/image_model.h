#pragma once

#include "models/lent_frame.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class FFI;

// The frames of a session. A lent frame is handed to the attached painter over the lent memory
// (no copy), painted there and given back right after; with no painter attached (page hidden or
// gone) it is given back unpainted. Also keeps the texture-render switch and the callbacks that
// run on the first image.
class ImageModel : public QObject {
    Q_OBJECT
public:
    // Paints one lent frame; must not keep the frame's image beyond the call.
    using FramePainter = std::function<void(const LentFrame& frame)>;
    using FirstImageCallback = std::function<void(const QString& peerId)>;

    explicit ImageModel(FFI* parent);

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    QString peerId() const { return _peerId; }
    // A frame was shown since the session (re)started.
    bool hasImage() const { return _hasImage; }
    int imageDisplay() const { return _display; }
    QSize lastFrameSize() const { return _lastFrameSize; }
    bool useTextureRender() const { return _useTextureRender; }

    // One painter at a time; it is dropped with `owner`.
    void setFramePainter(QObject* owner, FramePainter painter);
    void clearFramePainter(QObject* owner);

    // Paints the frame through the painter, then gives it back (also when painting throws).
    void onRgba(LentFrame frame);
    // Forgets the shown frame without notifying (session closed, page gone).
    void dropImage();

    void addCallbackOnFirstImage(FirstImageCallback callback);
    void clearCallbacksOnFirstImage() { _firstImageCallbacks.clear(); }
    void updateUseTextureRender();
    void setUseTextureRender(bool on);
    // The first-frame bookkeeping, for every frame and texture notice.
    void onEvent2UIRgba();

signals:
    void changed();

private:
    QCoro::Task<> firstImage();

    QPointer<FFI> _parent;
    QString _peerId;
    bool _hasImage = false;
    int _display = 0;
    QSize _lastFrameSize;
    bool _useTextureRender = false;
    QPointer<QObject> _painterOwner;
    FramePainter _painter;
    std::vector<FirstImageCallback> _firstImageCallbacks;
};
