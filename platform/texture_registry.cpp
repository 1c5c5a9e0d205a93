/*
 * Takes RGBA frames through a callback record and keeps the latest one per texture id as an opaque
 * image to paint. The address from nativePointer leads a writer to Entry::write or
 * Entry::writeChanged, which check the buffer, store the pixels and queue frameAvailable on the
 * registry's thread. In PixelBufferTexture, _writing is taken before _mutex: the first keeps
 * writers apart, the second guards the shown image, its changed region and the counters.
 */
#include "texture_registry.h"

#include "engine.h"
#include "pixel_sizes.h"
#include "quorvane_wire.h"
#include "rgb32_pixels.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <utility>

bool PixelBufferTexture::setPixels(const uchar* rgba, qsizetype length, int width, int height, int stride) {
    const auto needed = rgbaBufferBytes(width, height, stride);
    if (!rgba || !needed || length < *needed) return false;
    QMutexLocker writing(&_writing);
    // A buffer someone still shares (a shallow copy of an older frame) is left to them.
    const bool fresh = _back.size() != QSize(width, height) || !_back.isDetached();
    // After a swap _back holds the previous frame. At a steady size the first two frames allocate,
    // and the third reuses the first one's buffer.
    if (fresh) {
        _back = QImage(width, height, QImage::Format_RGB32);
        if (_back.isNull()) return false; // out of memory
    }
    // The copy brings the frame into the painted format at no extra cost.
    toOpaqueRgb32(rgba, stride, _back.bits(), _back.bytesPerLine(), width, height, true);
    // Painters wait only for this swap, since the conversion above ran without _mutex.
    QMutexLocker lock(&_mutex);
    std::swap(_image, _back);
    _changed = _image.rect();
    ++_frames;
    if (fresh) ++_allocations;
    return true;
}

namespace {
// Changed rectangles kept for a view that has not painted yet; more are taken as their bounds.
constexpr int kMaxChangedRects = 64;
} // namespace

// `rgba` is the whole frame, not just the changed parts: with a stride of 400, a rectangle at (10,
// 2) is read from byte 840. _back may stay outdated, because setPixels overwrites all of it.
bool PixelBufferTexture::setChangedPixels(const uchar* rgba, qsizetype length, int width, int height, int stride,
                                          const QRegion& changed) {
    const auto needed = rgbaBufferBytes(width, height, stride);
    if (!rgba || !needed || length < *needed) return false;
    {
        QMutexLocker writing(&_writing);
        QMutexLocker lock(&_mutex);
        // Written in place: the painter waits the little while a few rectangles take.
        if (_image.size() == QSize(width, height)) {
            const QRegion inside = changed.intersected(_image.rect());
            for (const QRect& rect : inside)
                toOpaqueRgb32(rgba + qsizetype(rect.y()) * stride + qsizetype(rect.x()) * 4, stride,
                              _image.bits() + qsizetype(rect.y()) * _image.bytesPerLine() + qsizetype(rect.x()) * 4,
                              _image.bytesPerLine(), rect.width(), rect.height(), true);
            _changed += inside;
            if (_changed.rectCount() > kMaxChangedRects) _changed = _changed.boundingRect();
            ++_frames;
            return true;
        }
    }
    // The block above has released both locks, which setPixels takes itself.
    return setPixels(rgba, length, width, height, stride); // a first frame or a new size
}

// Reads and clears under one lock, so a change that arrives later waits for the next call. A
// second caller finds the region empty.
QRegion PixelBufferTexture::takeChanged() {
    QMutexLocker lock(&_mutex);
    return std::exchange(_changed, QRegion());
}

QImage PixelBufferTexture::image() const {
    QMutexLocker lock(&_mutex);
    // A deep copy: a shared one would leave the buffer attached and cost setPixels a new
    // allocation.
    return _image.copy();
}

// The painter runs under _mutex, so the frame cannot change midway, but a slow painter holds up
// writers.
void PixelBufferTexture::paint(const std::function<void(const QImage&)>& painter) const {
    QMutexLocker lock(&_mutex);
    if (!_image.isNull()) painter(_image);
}

QSize PixelBufferTexture::size() const {
    QMutexLocker lock(&_mutex);
    return _image.size();
}

std::uint64_t PixelBufferTexture::frameCount() const {
    QMutexLocker lock(&_mutex);
    return _frames;
}

std::uint64_t PixelBufferTexture::bufferAllocations() const {
    QMutexLocker lock(&_mutex);
    return _allocations;
}

// A texture with the sink record the core writes into.
struct TextureRegistry::Entry {
    // The sink carries this entry's own address as its context, so an entry must stay where it was
    // built.
    Entry(TextureRegistry* registry, std::int64_t id)
        : texture(std::make_shared<PixelBufferTexture>()), registry(registry),
          id(id), sink{this, &Entry::write, &Entry::writeChanged} {}

    static void write(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
        auto* entry = static_cast<Entry*>(context);
        // The core lends a buffer of `height` rows `stride` bytes apart.
        const auto length = rgbaBufferBytes(width, height, stride);
        if (length && entry->texture->setPixels(rgba, qsizetype(*length), width, height, stride))
            entry->registry->markFrameAvailable(entry->id);
    }

    static void writeChanged(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                             const QvRect* changed, int32_t count) {
        auto* entry = static_cast<Entry*>(context);
        const auto length = rgbaBufferBytes(width, height, stride);
        if (!length) return;
        // A count of 0 with a list passes on: no pixels change, yet the frame is counted and
        // announced.
        if (!changed || count < 0 || count > kMaxChangedRects) return write(context, rgba, width, height, stride);
        QRegion region;
        for (int32_t i = 0; i < count; ++i) {
            // Comparing x with width - rect.width avoids a sum that could overflow. In a frame 100
            // wide, x 90 with width 20 fails, as 90 > 80.
            const QvRect& rect = changed[i];
            // A rectangle outside the frame says nothing sure: the frame is taken whole.
            if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x > width - rect.width ||
                rect.y > height - rect.height)
                return write(context, rgba, width, height, stride);
            region += QRect(rect.x, rect.y, rect.width, rect.height);
        }
        if (entry->texture->setChangedPixels(rgba, qsizetype(*length), width, height, stride, region))
            entry->registry->markFrameAvailable(entry->id);
    }

    std::shared_ptr<PixelBufferTexture> texture;
    TextureRegistry* registry;
    std::int64_t id;
    QvPixelBufferSink sink;
};

TextureRegistry::~TextureRegistry() = default;

TextureRegistry* TextureRegistry::of(const Engine* engine) {
    return engine ? qobject_cast<TextureRegistry*>(engine->plugin(QString::fromLatin1(kPluginName)))
                  : nullptr;
}

std::int64_t TextureRegistry::createTexture() {
    // Ids only count up, so a late notice for a closed texture cannot reach a newer one.
    const auto id = _nextId++;
    _textures.emplace(id, std::make_shared<Entry>(this, id));
    return id;
}

// Ends the life of the entry and its sink, so the address from nativePointer must no longer be in
// use. Holders of the texture's shared pointer keep the last frame.
void TextureRegistry::closeTexture(std::int64_t id) {
    _textures.erase(id);
}

std::shared_ptr<PixelBufferTexture> TextureRegistry::texture(std::int64_t id) const {
    const auto it = _textures.find(id);
    return it == _textures.end() ? nullptr : it->second->texture;
}

std::uintptr_t TextureRegistry::nativePointer(std::int64_t id) const {
    const auto it = _textures.find(id);
    return it == _textures.end() ? 0 : reinterpret_cast<std::uintptr_t>(&it->second->sink);
}

// Queued, so the map is looked up on the registry's thread whichever thread wrote the frame. A
// texture closed in the meantime gets no signal.
void TextureRegistry::markFrameAvailable(std::int64_t id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (_textures.contains(id)) emit frameAvailable(id);
        },
        Qt::QueuedConnection);
}
