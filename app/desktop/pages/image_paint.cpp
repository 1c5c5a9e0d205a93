#include "desktop/pages/image_paint.h"

#include "common/shared_state.h"
#include "detach.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "gpu_texture_renderer.h"
#include "models/desktop_render_texture.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "native/custom_cursor.h"
#include "rgb32_pixels.h"
#include "texture_registry.h"
#include "window_context.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include <libyuv/scale_argb.h>

#include <cmath>
#include <vector>

namespace {
// Scale factors this close to 1 paint without filtering.
constexpr double kUnscaledTolerance = 0.001;

template <typename State> Observable<bool>* peerFlag(FFI* ffi) {
    if (!ffi || !ffi->context()) return nullptr;
    return ffi->context()->registry().findOrNull<Observable<bool>>(State::tag(ffi->id()));
}
} // namespace

double desktopCursorScale(const CursorScaleInputs& in) {
    const bool adaptiveOrCustom = in.viewStyle == u"adaptive"_qs || in.viewStyle == u"custom"_qs;
    if (!in.zoomCursor && in.platform == u"Mac OS"_qs && adaptiveOrCustom) return in.devicePixelRatio;
    const bool scaled = in.zoomCursor && in.viewStyle != u"original"_qs;
    const double displayScale = std::max(in.cursorDisplayScale, 1.0);
    if (in.platform == u"Linux"_qs && in.currentDisplay == -1)
        return scaled ? in.canvasScale / displayScale * in.devicePixelRatio : 1 / displayScale;
    const auto forDisplay = [&in](double value) {
        if (in.currentDisplay == -1 || !in.firstDisplayScale) return value;
        const double shown = std::max(*in.firstDisplayScale, 1.0);
        if (in.platform == u"Mac OS"_qs) return value * shown;
        if (in.platform == u"Linux"_qs) return value / shown;
        return value;
    };
    return scaled ? forDisplay(in.canvasScale) * in.devicePixelRatio : forDisplay(1);
}

namespace {
// Frames whose bytes run R, G, B, A (or unused) in memory: lent frames.
bool hasRgbaBytes(QImage::Format format) {
    return format == QImage::Format_RGBA8888 || format == QImage::Format_RGBX8888 ||
           format == QImage::Format_RGBA8888_Premultiplied;
}

// Images of 0xAARRGGBB words, where an opaque pixel is the same word in either format: the
// backing store is RGB32 offscreen and ARGB32_Premultiplied on xcb.
bool hasRgb32Words(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

void paintWithQPainter(QImage& surface, const QRectF& target, const QImage& frame, bool scaled, const QRect& clip) {
    QPainter painter(&surface);
    painter.setClipRect(clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (scaled) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame);
    } else {
        painter.drawImage(QPoint(int(std::trunc(target.x())), int(std::trunc(target.y()))), frame);
    }
}

// The rows [first, last) of an image `height` rows high that the filter reads for output rows
// [top, bottom) of a picture `placedHeight` rows high, with a margin for the filter's reach.
std::pair<int, int> rowsRead(int top, int bottom, int placedHeight, int height) {
    const double step = double(height) / placedHeight;
    return {std::max(0, int(std::floor(top * step)) - 2), std::min(height, int(std::ceil(bottom * step)) + 2)};
}
} // namespace

// A 1:1 frame is copied straight into the surface in one pass (red and blue swapped for a lent
// frame); a scaled one is filtered into the surface and made opaque (and swapped) in place.
void paintFrameInto(QImage& surface, const QRectF& target, const QImage& frame, const QRect& clip) {
    if (frame.isNull() || surface.isNull()) return;
    const QRect bounds = clip.isNull() ? surface.rect() : clip.intersected(surface.rect());
    const bool scaled = std::abs(target.width() / frame.width() - 1) > kUnscaledTolerance ||
                        std::abs(target.height() / frame.height() - 1) > kUnscaledTolerance;
    const bool rgba = hasRgbaBytes(frame.format()); // else a texture's frame, in the surface's format
    if (!hasRgb32Words(surface.format()) || (!rgba && frame.format() != QImage::Format_RGB32))
        return paintWithQPainter(surface, target, frame, scaled, bounds);
    QRect placed;
    if (scaled) {
        const int left = int(std::lround(target.left()));
        const int top = int(std::lround(target.top()));
        placed = QRect(QPoint(left, top), QPoint(int(std::lround(target.right())) - 1,
                                                   int(std::lround(target.bottom())) - 1));
    } else {
        placed = QRect(QPoint(int(std::trunc(target.x())), int(std::trunc(target.y()))), frame.size());
    }
    const QRect shown = placed.intersected(bounds);
    if (shown.isEmpty()) return;
    const auto stride = surface.bytesPerLine();
    uchar* into = surface.bits() + shown.y() * stride + qsizetype(shown.x()) * 4;
    if (!scaled) {
        const QPoint from = shown.topLeft() - placed.topLeft();
        toOpaqueRgb32(frame.constBits() + from.y() * frame.bytesPerLine() + qsizetype(from.x()) * 4,
                      frame.bytesPerLine(), into, stride, shown.width(), shown.height(), rgba);
        return;
    }
    // Filtered bilinear on this thread, not on Qt's pooled threads. The library samples rather than
    // averages a shrink by two or more, so such a frame is first halved by averaging as often as that
    // takes (into buffers the thread keeps, so that frames allocate nothing). Its filter may come out
    // a level or two darker than Qt's: not to be seen. Halving is local to each pair of rows, so
    // only the band of rows the clip needs is halved (a repaint under the cursor is a thin band).
    const uchar* source = frame.constBits();
    int sourceWidth = frame.width();
    int sourceHeight = frame.height();
    qsizetype sourceStride = frame.bytesPerLine();
    int halvings = 0;
    for (int width = sourceWidth, height = sourceHeight; width >= 2 * placed.width() && height >= 2 * placed.height();
         width /= 2, height /= 2)
        ++halvings;
    const auto [firstRead, lastRead] = rowsRead(shown.top() - placed.top(), shown.bottom() + 1 - placed.top(),
                                                placed.height(), sourceHeight >> halvings);
    thread_local std::vector<uchar> halves[2];
    for (int step = 0; step < halvings; ++step) {
        auto& half = halves[step % 2];
        const int width = sourceWidth / 2;
        const int height = sourceHeight / 2;
        if (half.size() < std::size_t(width) * std::size_t(height) * 4)
            half.resize(std::size_t(width) * std::size_t(height) * 4);
        // The rows of this level that the levels below read, from the band of the last one.
        const int shift = halvings - 1 - step;
        const int first = std::min(firstRead << shift, height);
        const int last = std::min(lastRead << shift, height);
        if (last > first &&
            libyuv::ARGBScale(source + qsizetype(first) * 2 * sourceStride, int(sourceStride), width * 2,
                              (last - first) * 2, half.data() + qsizetype(first) * width * 4, width * 4, width,
                              last - first, libyuv::kFilterBox) != 0)
            return paintWithQPainter(surface, target, frame, scaled, bounds);
        source = half.data();
        sourceWidth = width;
        sourceHeight = height;
        sourceStride = qsizetype(width) * 4;
    }
    // The clip is given against the whole placed picture, whose corner may lie outside the surface.
    const auto corner = reinterpret_cast<uchar*>(reinterpret_cast<quintptr>(into) -
                                                 quintptr((shown.y() - placed.y()) * stride) -
                                                 quintptr(qsizetype(shown.x() - placed.x()) * 4));
    if (libyuv::ARGBScaleClip(source, int(sourceStride), sourceWidth, sourceHeight, corner, int(stride),
                              placed.width(), placed.height(), shown.x() - placed.x(), shown.y() - placed.y(),
                              shown.width(), shown.height(), libyuv::kFilterBilinear) != 0)
        return paintWithQPainter(surface, target, frame, scaled, bounds);
    // A lent frame's alpha bytes are anything and its red and blue lie swapped; an RGB32 frame is
    // opaque already, and the filters keep an alpha of 255 as it is.
    if (rgba) toOpaqueRgb32(into, stride, into, stride, shown.width(), shown.height(), true);
}

void drawFrame(QPainter& painter, const QRegion& region, const QRectF& target, const QImage& frame) {
    auto* engine = painter.paintEngine();
    auto* device = engine && engine->type() == QPaintEngine::Raster ? engine->paintDevice() : nullptr;
    auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QTransform toDevice = painter.deviceTransform();
    // Straight into the painted image only where nothing but an offset and a scale lies between.
    if (!image || !hasRgb32Words(image->format()) || !image->isDetached() ||
        toDevice.type() > QTransform::TxScale || painter.opacity() < 1) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame, QRectF(frame.rect()));
        painter.restore();
        return;
    }
    const QRectF placed = toDevice.mapRect(target);
    for (const QRect& part : region)
        paintFrameInto(*image, placed, frame, toDevice.mapRect(part));
}

ImagePaint::ImagePaint(FFI* ffi, QWidget* parent)
    : QWidget(parent), _ffi(ffi), _horizontal(new QScrollBar(Qt::Horizontal, this)),
      _vertical(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(u"imagePaint"_qs);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    _horizontal->hide();
    _vertical->hide();
    auto& canvas = ffi->canvasModel();
    connect(&canvas, &CanvasModel::changed, this, &ImagePaint::onCanvasChanged);
    connect(&canvas.imageOverflow, &ObservableBase::changed, this, &ImagePaint::onCanvasChanged);
    connect(&ffi->ffiModel().peerInfo(), &PeerInfo::changed, this, &ImagePaint::onCanvasChanged);
    connect(&ffi->cursorModel(), &CursorModel::changed, this, [this] {
        updateRemoteCursor();
        updateCursorShape();
    });
    // A bar that is not shown has no scroll position.
    canvas.setScrollPercentReader([self = QPointer<ImagePaint>(this)] {
        if (!self) return QPointF();
        const auto fraction = [](const QScrollBar* scroll) {
            return scroll->isVisibleTo(scroll->parentWidget())
                       ? double(scroll->value()) / double(scroll->maximum() + scroll->pageStep())
                       : 0.0;
        };
        return QPointF(fraction(self->_horizontal), fraction(self->_vertical));
    });
    for (auto* bar : {_horizontal, _vertical}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!_ffi) return;
            _ffi->canvasModel().updateScrollPercent();
            _surfaceStale = true;
            update();
        });
    }
    for (auto* flag : {peerFlag<KeyboardEnabledState>(ffi), peerFlag<RemoteCursorMovedState>(ffi)}) {
        if (flag) connect(flag, &ObservableBase::changed, this, &ImagePaint::updateCursorShape);
    }
    // The remote cursor is drawn while the peer's cursor is shown and the peer moved it last.
    for (auto* flag : {peerFlag<ShowRemoteCursorState>(ffi), peerFlag<RemoteCursorMovedState>(ffi)}) {
        if (flag) connect(flag, &ObservableBase::changed, this, &ImagePaint::updateRemoteCursor);
    }
    if (ffi->context() && ffi->context()->registry().isRegistered<Observable<bool>>(
                              PeerBoolOption::tag(QString::fromLatin1(kZoomCursorOption), ffi->id()))) {
        connect(&PeerBoolOption::find(ffi->context()->registry(), QString::fromLatin1(kZoomCursorOption), ffi->id()),
                &ObservableBase::changed, this, &ImagePaint::updateCursorShape);
    }
    connect(&ffi->inputModel().relativeMouseMode, &ObservableBase::changed, this, &ImagePaint::updateCursorShape);
    if (auto* registry = ffi->textureModel().registry())
        connect(registry, &TextureRegistry::frameAvailable, this, &ImagePaint::onTextureFrame);
    if (auto* renderer = ffi->textureModel().gpuRenderer())
        connect(renderer, &GpuTextureRenderer::frameAvailable, this, &ImagePaint::onGpuTextureFrame);
    canvas.initializeEdgeScrollFallback(this);
}

ImagePaint::~ImagePaint() {
    if (!_ffi) return;
    _ffi->imageModel().clearFramePainter(this);
    _ffi->canvasModel().setScrollAxes(std::nullopt, std::nullopt);
}

void ImagePaint::attachPainter() {
    if (!_ffi) return;
    _ffi->imageModel().setFramePainter(this, [this](const LentFrame& frame) {
        paintFrame(frame.display(), frame.image());
    });
}

void ImagePaint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attachPainter();
    scheduleViewUpdate();
}

void ImagePaint::hideEvent(QHideEvent* event) {
    // Frames of a hidden view are given back unpainted, and its texture is let go.
    if (_ffi) _ffi->imageModel().clearFramePainter(this);
    _shownTexture.reset();
    QWidget::hideEvent(event);
}

void ImagePaint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutScrollBars();
    scheduleViewUpdate();
}

void ImagePaint::scheduleViewUpdate() {
    const QSizeF size = this->size();
    const double ratio = devicePixelRatioF();
    if (size == _reportedSize && ratio == _reportedRatio) return;
    _reportedSize = size;
    _reportedRatio = ratio;
    if (_viewUpdatePending) return;
    _viewUpdatePending = true;
    // Many layouts in one turn make one canvas update.
    QTimer::singleShot(0, this, [this] {
        _viewUpdatePending = false;
        if (!_ffi) return;
        _ffi->canvasModel().setViewSize(_reportedSize, _reportedRatio);
        // Before the first frame or texture the first-image bookkeeping computes the style itself.
        if (!_ffi->ffiModel().waitingForFirstImage.value())
            detach(_ffi->canvasModel().updateViewStyle(), u"updateViewStyle: "_qs);
    });
}

bool ImagePaint::isShown(int display) const {
    if (!_ffi) return false;
    const auto& info = _ffi->ffiModel().peerInfo();
    if (display < 0 || display >= info.displays.size()) return false;
    return info.currentDisplay == -1 || info.currentDisplay == display;
}

QPointF ImagePaint::imageOffset() const {
    const auto& canvas = _ffi->canvasModel();
    if (!canvas.usesScrollBars()) return {canvas.x(), canvas.y()};
    const double paintWidth = canvas.getDisplayWidth() * canvas.scale();
    const double paintHeight = canvas.getDisplayHeight() * canvas.scale();
    const double x = width() >= paintWidth ? std::trunc((width() - paintWidth) / 2) : -_horizontal->value();
    const double y = height() >= paintHeight ? std::trunc((height() - paintHeight) / 2) : -_vertical->value();
    return {x, y};
}

std::optional<QRectF> ImagePaint::displayRect(int display) const {
    if (!isShown(display)) return std::nullopt;
    const auto& info = _ffi->ffiModel().peerInfo();
    const auto rect = displaysRect(info);
    if (!rect) return std::nullopt;
    const auto& shown = info.displays[display];
    const double scale = _ffi->canvasModel().scale();
    const auto offset = imageOffset();
    const auto extent = displayExtent(info, shown);
    return QRectF((shown.x - rect->left()) * scale + offset.x(), (shown.y - rect->top()) * scale + offset.y(),
                  extent.width() * scale, extent.height() * scale);
}

void ImagePaint::paintFrame(int display, const QImage& frame) {
    const auto target = displayRect(display);
    if (!target || frame.isNull()) return;
    // The surface is in device pixels, so that an unscaled frame is one plain copy of its rows.
    const double ratio = devicePixelRatioF();
    const QSize deviceSize(qRound(width() * ratio), qRound(height() * ratio));
    if (_surface.size() != deviceSize) {
        // The backing store's own format, so that a paint event is a plain copy of the surface.
        _surface = QImage(deviceSize, QImage::Format_RGB32);
        _surfaceStale = true;
    }
    if (_surface.isNull()) return;
    const bool cleared = _surfaceStale;
    if (cleared) {
        _surface.fill(_style.background);
        _surfaceStale = false;
    }
    paintFrameInto(_surface,
                   QRectF(target->x() * ratio, target->y() * ratio, target->width() * ratio,
                          target->height() * ratio),
                   frame);
    // After a clear the whole view changed, not just this display's place.
    if (cleared)
        update();
    else
        update(target->toAlignedRect());
}

void ImagePaint::onTextureFrame(std::int64_t textureId) {
    showTextures(textureId);
}

void ImagePaint::showTextures(std::optional<std::int64_t> textureId) {
    if (!_ffi || !isVisible()) return;
    auto* registry = _ffi->textureModel().registry();
    if (!registry) return;
    const int count = int(_ffi->ffiModel().peerInfo().displays.size());
    for (int display = 0; display < count; ++display) {
        const auto* control = _ffi->textureModel().control(display);
        if (!control || control->isGpuTexture || (textureId && control->textureId != *textureId)) continue;
        if (const auto texture = registry->texture(control->textureId); texture && texture->frameCount() > 0)
            showTextureFrame(display, texture);
    }
}

void ImagePaint::onGpuTextureFrame(std::int64_t textureId) {
    if (!_ffi || !isVisible()) return;
    auto* renderer = _ffi->textureModel().gpuRenderer();
    if (!renderer) return;
    const int count = int(_ffi->ffiModel().peerInfo().displays.size());
    for (int display = 0; display < count; ++display) {
        const auto* control = _ffi->textureModel().control(display);
        if (!control || !control->isGpuTexture || control->textureId != textureId) continue;
        if (_shownDisplay == display) _shownTexture.reset(); // the GPU texture takes its place
        if (const auto frame = renderer->readBack(textureId); !frame.isNull()) paintFrame(display, frame);
    }
}

std::optional<QRectF> ImagePaint::singleDisplayRect(int display) const {
    const auto& info = _ffi->ffiModel().peerInfo();
    if (info.currentDisplay == -1 && info.displays.size() != 1) return std::nullopt;
    return displayRect(display);
}

void ImagePaint::showTextureFrame(int display, const std::shared_ptr<PixelBufferTexture>& texture) {
    const QRegion changed = texture->takeChanged();
    if (const auto rect = singleDisplayRect(display)) {
        // Coming from the surface, the letterbox around the picture is painted anew.
        if (_shownTexture == texture) update(viewRegionOf(changed, texture->size(), *rect));
        else if (_shownTexture) update(rect->toAlignedRect());
        else update();
        _shownTexture = texture;
        _shownDisplay = display;
        _surfaceStale = true; // not kept up meanwhile
        return;
    }
    _shownTexture.reset();
    texture->paint([this, display](const QImage& frame) { paintFrame(display, frame); });
}

QRegion viewRegionOf(const QRegion& changed, const QSize& frame, const QRectF& shown) {
    if (frame.isEmpty()) return {};
    const double scaleX = shown.width() / frame.width();
    const double scaleY = shown.height() / frame.height();
    // The filter reads a source pixel's neighbours: its output reaches a little further.
    const double reach = std::ceil(std::max(scaleX, scaleY)) + 1;
    QRegion view;
    for (const QRect& rect : changed)
        view += QRectF(shown.x() + rect.x() * scaleX - reach, shown.y() + rect.y() * scaleY - reach,
                       rect.width() * scaleX + 2 * reach, rect.height() * scaleY + 2 * reach)
                    .toAlignedRect();
    return view.intersected(shown.toAlignedRect());
}

void ImagePaint::onCanvasChanged() {
    _surfaceStale = true;
    // The texture the paint event draws is shown again under the new geometry, by the paint event or
    // through the surface.
    if (auto texture = std::move(_shownTexture)) showTextureFrame(_shownDisplay, texture);
    // A frame that came before the peer's displays or the canvas were known is shown now, not
    // with the next frame.
    else showTextures(std::nullopt);
    layoutScrollBars();
    update();
    updateCursorShape(); // the cursor follows the canvas scale
}

void ImagePaint::layoutScrollBars() {
    if (!_ffi) return;
    const auto& canvas = _ffi->canvasModel();
    const int paintWidth = int(canvas.getDisplayWidth() * canvas.scale());
    const int paintHeight = int(canvas.getDisplayHeight() * canvas.scale());
    const bool bars = canvas.usesScrollBars();
    const bool horizontal = bars && paintWidth > width();
    const bool vertical = bars && paintHeight > height();
    const int thickness = _style.scrollBarThickness;
    _horizontal->setVisible(horizontal);
    _vertical->setVisible(vertical);
    if (horizontal) {
        _horizontal->setRange(0, paintWidth - width());
        _horizontal->setPageStep(width());
        _horizontal->setGeometry(0, height() - thickness, width() - (vertical ? thickness : 0), thickness);
    }
    if (vertical) {
        _vertical->setRange(0, paintHeight - height());
        _vertical->setPageStep(height());
        _vertical->setGeometry(width() - thickness, 0, thickness, height() - (horizontal ? thickness : 0));
    }
    // Edge scrolling moves the image through the bars that are shown.
    const auto axis = [](QScrollBar* shown) -> std::optional<ScrollAxis> {
        const QPointer<QScrollBar> bar = shown;
        return ScrollAxis{[bar] { return bar ? double(bar->value()) : 0.0; },
                          [bar] { return bar ? double(bar->maximum()) : 0.0; },
                          [bar](double pixels) {
                              if (bar) bar->setValue(int(std::lround(pixels)));
                          }};
    };
    _ffi->canvasModel().setScrollAxes(horizontal ? axis(_horizontal) : std::nullopt,
                                      vertical ? axis(_vertical) : std::nullopt);
}

void ImagePaint::updateRemoteCursor() {
    update(_paintedCursor.toAlignedRect());
    update(cursorRect().toAlignedRect());
}

bool ImagePaint::showsRemoteCursor() const {
    const auto* shown = peerFlag<ShowRemoteCursorState>(_ffi);
    const auto* moved = peerFlag<RemoteCursorMovedState>(_ffi);
    return shown && shown->value() && moved && moved->value();
}

QRectF ImagePaint::cursorRect() const {
    if (!_ffi || !showsRemoteCursor() || _ffi->canvasModel().cursorEmbedded()) return {};
    auto& cursor = _ffi->cursorModel();
    const auto* shape = cursor.image();
    if (!shape || shape->image.isNull()) return {};
    const auto& canvas = _ffi->canvasModel();
    const double scale = canvas.scale();
    const auto offset = imageOffset();
    const auto origin = cursor.displayOrigin();
    const QPointF topLeft((cursor.x() - origin.x() - shape->hotx) * scale + offset.x(),
                          (cursor.y() - origin.y() - shape->hoty) * scale + offset.y());
    // In the original style the cursor is drawn at the canvas scale, otherwise at its own size.
    const double size = canvas.viewStyle() == u"original"_qs ? scale : 1.0;
    return {topLeft, QSizeF(shape->image.width() * size, shape->image.height() * size)};
}

void ImagePaint::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (const auto shown = _shownTexture ? displayRect(_shownDisplay) : std::nullopt) {
        // Pixels the picture covers only in part are cleared first: the filter may leave them out.
        const QRect inside(QPoint(int(std::ceil(shown->left())), int(std::ceil(shown->top()))),
                           QPoint(int(std::floor(shown->right())) - 1, int(std::floor(shown->bottom())) - 1));
        for (const QRect& around : event->region().subtracted(inside))
            painter.fillRect(around, _style.background);
        const QRegion painted = event->region().intersected(shown->toAlignedRect());
        _shownTexture->paint(
            [&painter, &painted, &shown](const QImage& frame) { drawFrame(painter, painted, *shown, frame); });
    } else if (_surface.isNull()) {
        painter.fillRect(event->rect(), _style.background);
    } else {
        painter.drawImage(QRectF(rect()), _surface);
    }
    _paintedCursor = cursorRect();
    if (!_paintedCursor.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(_paintedCursor, _ffi->cursorModel().image()->image);
    }
}

void ImagePaint::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (_ffi) _ffi->canvasModel().rearmEdgeScroll();
    trackCursorDisplay(event->position());
    updateCursorShape();
}

void ImagePaint::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    trackCursorDisplay(event->position());
}

void ImagePaint::trackCursorDisplay(QPointF position) {
    // Only a Linux peer showing all its displays mixes display scales in one picture.
    if (!_ffi) return;
    const auto& info = _ffi->ffiModel().peerInfo();
    if (info.platform != u"Linux"_qs || info.currentDisplay != -1) return;
    for (int display = 0; display < info.displays.size(); ++display) {
        const auto rect = displayRect(display);
        if (!rect || !rect->contains(position)) continue;
        const double scale = std::max(info.displays[display].scale, 1.0);
        if (scale == _cursorDisplayScale) return;
        _cursorDisplayScale = scale;
        updateCursorShape();
        return;
    }
}

void ImagePaint::leaveEvent(QEvent* event) {
    if (_ffi) _ffi->canvasModel().disableEdgeScroll();
    QWidget::leaveEvent(event);
}

double ImagePaint::cursorScale() const {
    const auto& info = _ffi->ffiModel().peerInfo();
    const auto& canvas = _ffi->canvasModel();
    CursorScaleInputs in;
    if (auto* context = _ffi->context()) {
        const auto tag = PeerBoolOption::tag(QString::fromLatin1(kZoomCursorOption), _ffi->id());
        if (context->registry().isRegistered<Observable<bool>>(tag))
            in.zoomCursor = PeerBoolOption::find(context->registry(), QString::fromLatin1(kZoomCursorOption), _ffi->id())
                                .value();
    }
    in.platform = info.platform;
    in.viewStyle = canvas.viewStyle();
    in.canvasScale = canvas.scale();
    in.devicePixelRatio = devicePixelRatioF();
    in.currentDisplay = info.currentDisplay;
    in.cursorDisplayScale = _cursorDisplayScale;
    const int first = info.currentDisplay == -1 ? 0 : info.currentDisplay;
    if (first >= 0 && first < info.displays.size()) in.firstDisplayScale = info.displays[first].scale;
    return desktopCursorScale(in);
}

void ImagePaint::updateCursorShape() {
    if (!_ffi) return;
    const auto* keyboard = peerFlag<KeyboardEnabledState>(_ffi);
    const auto* moved = peerFlag<RemoteCursorMovedState>(_ffi);
    const bool keyboardEnabled = !keyboard || keyboard->value();
    const bool hidden = _ffi->canvasModel().cursorEmbedded() || _ffi->inputModel().relativeMouseMode.value() ||
                        (keyboardEnabled && moved && moved->value());
    NativeCursor choice;
    if (hidden) {
        choice.key = u"hidden"_qs;
    } else {
        auto& cursor = _ffi->cursorModel();
        auto* predefined = PredefinedCursors::of(_ffi->context());
        CursorData* data = nullptr;
        if (!keyboardEnabled)
            data = predefined ? &predefined->forbiddenCursor() : nullptr;
        else
            data = cursor.curData() ? cursor.curData() : predefined ? &predefined->defaultCursor() : nullptr;
        choice = buildCursorOfCache(cursor, data, cursorScale());
    }
    if (choice.key == _cursorShapeKey) return;
    _cursorShapeKey = choice.key;
    if (hidden)
        setCursor(Qt::BlankCursor);
    else if (choice.cursor)
        setCursor(*choice.cursor);
    else
        unsetCursor(); // whatever lies underneath decides
}
