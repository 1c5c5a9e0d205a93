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
    if (fresh) {
        _back = QImage(width, height, QImage::Format_RGB32);
        if (_back.isNull()) return false; // out of memory
    }
    // The copy brings the frame into the painted format at no extra cost.
    toOpaqueRgb32(rgba, stride, _back.bits(), _back.bytesPerLine(), width, height, true);
    QMutexLocker lock(&_mutex);
    std::swap(_image, _back);
    ++_frames;
    if (fresh) ++_allocations;
    return true;
}

QImage PixelBufferTexture::image() const {
    QMutexLocker lock(&_mutex);
    return _image.copy();
}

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
    Entry(TextureRegistry* registry, std::int64_t id)
        : texture(std::make_shared<PixelBufferTexture>()), registry(registry),
          id(id), sink{this, &Entry::write} {}

    static void write(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
        auto* entry = static_cast<Entry*>(context);
        // The core lends a buffer of `height` rows `stride` bytes apart.
        const auto length = rgbaBufferBytes(width, height, stride);
        if (length && entry->texture->setPixels(rgba, qsizetype(*length), width, height, stride))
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
    const auto id = _nextId++;
    _textures.emplace(id, std::make_shared<Entry>(this, id));
    return id;
}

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

void TextureRegistry::markFrameAvailable(std::int64_t id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (_textures.contains(id)) emit frameAvailable(id);
        },
        Qt::QueuedConnection);
}
