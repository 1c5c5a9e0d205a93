/*
 * Lends each frame of a session to the attached painter and returns its memory within the same
 * call, so only the size, the display number and a flag outlive it. A separate notice,
 * onEvent2UIRgba, lowers the FFI model's waiting flags and, on the first image, starts a
 * coroutine. That coroutine settles the canvas styles one after another before the cursor and
 * canvas are initialised and the registered callbacks run.
 */
#include "models/image_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/remote_window_coords.h"
#include "qv_log.h"
#include "window_context.h"

ImageModel::ImageModel(FFI* parent) : _parent(parent) {}

void ImageModel::setFramePainter(QObject* owner, FramePainter painter) {
    _painterOwner = owner;
    _painter = std::move(painter);
}

void ImageModel::clearFramePainter(QObject* owner) {
    // A late clear from a former owner leaves the painter of the present owner in place.
    if (_painterOwner != owner) return;
    _painterOwner = nullptr;
    _painter = {};
}

void ImageModel::onRgba(LentFrame frame) {
    _display = frame.display();
    _lastFrameSize = frame.image().size();
    try {
        // The owner pointer turns null when the owner is destroyed, so a painter left behind by it
        // is not called.
        if (_painter && _painterOwner) _painter(frame);
    } catch (...) {
        qvLog(u"onRgba error: "_qs + currentExceptionLogText());
    }
    frame.giveBack(); // the lent memory is never touched after this
    _hasImage = true;
    emit changed();
}

void ImageModel::dropImage() {
    _hasImage = false;
}

void ImageModel::addCallbackOnFirstImage(FirstImageCallback callback) {
    _firstImageCallbacks.push_back(std::move(callback));
}

void ImageModel::updateUseTextureRender() {
    if (!_parent || !_parent->context()) return;
    const bool on = _parent->context()->platformFFI().bind().mainGetUseTextureRender();
    if (on == _useTextureRender) return;
    _useTextureRender = on;
    emit changed();
}

void ImageModel::setUseTextureRender(bool on) {
    _useTextureRender = on;
    emit changed();
}

void ImageModel::onEvent2UIRgba() {
    if (!_parent) return;
    auto& model = _parent->ffiModel();
    model.waitingForImage.set(false);
    if (!model.waitingForFirstImage.value()) return;
    // Lowered before the coroutine starts, so a notice arriving while it is suspended cannot start
    // it twice.
    model.waitingForFirstImage.set(false);
    detach(firstImage(), u"first image: "_qs);
}

QCoro::Task<> ImageModel::firstImage() {
    QPointer<ImageModel> self = this;
    if (!_parent) co_return;
    QPointer<CanvasModel> canvas = &_parent->canvasModel();
    co_await canvas->updateViewStyle();
    if (!self || !canvas) co_return;
    co_await canvas->updateScrollStyle();
    if (!self || !canvas) co_return;
    co_await canvas->initializeEdgeScrollEdgeThickness();
    if (!self || !_parent) co_return;
    initializeCursorAndCanvas(*_parent);
    const auto callbacks = _firstImageCallbacks; // a callback may add or clear callbacks
    for (const auto& callback : callbacks)
        callback(_parent->id());
}
