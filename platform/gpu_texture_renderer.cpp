/*
 * Carries frames from the core's thread into OpenGL textures. The core calls a texture's output
 * record, which copies the pixels into that texture's pending image and queues an upload to the
 * GUI thread; the upload fills the texture and signals that a frame is there. The pending image is
 * shared by both threads and guarded by the entry's mutex. The context is made on first need, and
 * GL work makes it current first and releases it afterwards.
 */
#include "gpu_texture_renderer.h"

#include "engine.h"
#include "pixel_sizes.h"
#include "qv_log.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <cstring>

// A GL texture with the output record the core renders into. The core's thread only hands over
// pixels; the upload runs on the GUI thread, where the context lives.
struct GpuTextureRenderer::Entry {
    Entry(GpuTextureRenderer* renderer, std::int64_t id) : renderer(renderer), id(id), output{this, &Entry::render} {}

    static void render(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
        auto* entry = static_cast<Entry*>(context);
        const auto length = rgbaBufferBytes(width, height, stride);
        // Without pixels or a usable buffer length the frame is dropped, and the texture keeps its
        // last content.
        if (!rgba || !length) return;
        QImage frame(width, height, QImage::Format_RGBA8888);
        if (frame.isNull()) return; // out of memory
        // Copied row by row because the source stride may exceed the pixel bytes: at width 100 and
        // stride 512, 400 bytes are taken per row and row 2 starts at byte 1024. The wide cast
        // keeps the offset from overflowing an int.
        for (int row = 0; row < height; ++row)
            std::memcpy(frame.scanLine(row), rgba + qsizetype(row) * stride, std::size_t(width) * 4);
        {
            QMutexLocker lock(&entry->mutex);
            entry->pending = std::move(frame);
        }
        // The queued call carries the id, not the entry, since the texture may be unregistered
        // before it runs; the lookup then finds nothing. Ids count upwards and are not reused, so
        // a late call cannot hit a newer texture.
        QMetaObject::invokeMethod(
            entry->renderer,
            [renderer = entry->renderer, id = entry->id] {
                const auto it = renderer->_textures.find(id);
                if (it != renderer->_textures.end()) renderer->upload(*it->second);
            },
            Qt::QueuedConnection);
    }

    GpuTextureRenderer* renderer;
    std::int64_t id;
    // Handed out by address with a pointer back to this entry, so the entry must not move; the map
    // therefore holds a pointer to it.
    QvGpuTextureOutput output;
    GLuint texture = 0;
    // Size of the storage last allocated; empty until the first upload.
    QSize size;
    QMutex mutex;
    QImage pending; // the core's latest frame, not yet uploaded
};

GpuTextureRenderer::GpuTextureRenderer(QObject* parent) : QObject(parent) {}

GpuTextureRenderer::~GpuTextureRenderer() {
    // Texture names can be deleted only while their context is current. Without a context no
    // texture was ever registered.
    if (_context && _context->makeCurrent(_surface.get())) {
        for (auto& [id, entry] : _textures)
            _context->functions()->glDeleteTextures(1, &entry->texture);
        _context->doneCurrent();
    }
}

GpuTextureRenderer* GpuTextureRenderer::of(const Engine* engine) {
    return engine ? qobject_cast<GpuTextureRenderer*>(engine->plugin(QString::fromLatin1(kPluginName)))
                  : nullptr;
}

bool GpuTextureRenderer::available() {
    // A failure is remembered as well, so the attempt is not repeated.
    if (_available) return *_available;
    auto context = std::make_unique<QOpenGLContext>();
    auto surface = std::make_unique<QOffscreenSurface>();
    QString reason;
    if (!context->create()) {
        reason = u"no OpenGL context on the \"%1\" platform"_qs.arg(QGuiApplication::platformName());
    } else {
        // The surface takes the format the context really got, because the two must be compatible
        // to be made current together.
        surface->setFormat(context->format());
        surface->create();
        if (!surface->isValid() || !context->makeCurrent(surface.get())) reason = u"the OpenGL context cannot be made current"_qs;
    }
    _available = reason.isEmpty();
    if (!*_available) {
        qvLog(u"GPU textures are not used: "_qs + reason + u"; frames go through pixel-buffer textures"_qs);
        return false;
    }
    qvLog(u"GPU textures render with "_qs +
          QString::fromLatin1(reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER))));
    context->doneCurrent();
    _context = std::move(context);
    _surface = std::move(surface);
    return true;
}

std::optional<std::int64_t> GpuTextureRenderer::registerTexture() {
    if (!available() || !_context->makeCurrent(_surface.get())) return std::nullopt;
    auto entry = std::make_shared<Entry>(this, _nextId);
    auto* gl = _context->functions();
    gl->glGenTextures(1, &entry->texture);
    gl->glBindTexture(GL_TEXTURE_2D, entry->texture);
    // The default minifying filter expects mipmaps, which are not made here, and the texture would
    // count as incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    _context->doneCurrent();
    // The name is still 0 if GL made no texture; the id is then not used up.
    if (!entry->texture) return std::nullopt;
    _textures.emplace(_nextId, std::move(entry));
    return _nextId++;
}

std::optional<std::uintptr_t> GpuTextureRenderer::output(std::int64_t id) const {
    const auto it = _textures.find(id);
    if (it == _textures.end()) return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(&it->second->output);
}

void GpuTextureRenderer::unregisterTexture(std::int64_t id) {
    const auto it = _textures.find(id);
    if (it == _textures.end()) return;
    if (_context->makeCurrent(_surface.get())) {
        _context->functions()->glDeleteTextures(1, &it->second->texture);
        _context->doneCurrent();
    }
    _textures.erase(it);
}

void GpuTextureRenderer::upload(Entry& entry) {
    QImage frame;
    {
        QMutexLocker lock(&entry.mutex);
        // Taking the frame out keeps the lock short, so the core's thread does not wait for the
        // upload. If two frames arrive before this runs, the first call uploads the newer one and
        // the second finds nothing.
        frame = std::exchange(entry.pending, {});
    }
    if (frame.isNull() || !_context->makeCurrent(_surface.get())) return;
    auto* gl = _context->functions();
    gl->glBindTexture(GL_TEXTURE_2D, entry.texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The first frame or a new size allocates storage; an equal size overwrites it. Two 1280x720
    // frames allocate once, and a 1920x1080 one after them allocates again.
    if (entry.size != frame.size()) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame.width(), frame.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         frame.constBits());
        entry.size = frame.size();
    } else {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width(), frame.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                            frame.constBits());
    }
    _context->doneCurrent();
    // Emitted after the context is released, so a listener may call readBack, which makes it
    // current itself.
    emit frameAvailable(entry.id);
}

QImage GpuTextureRenderer::readBack(std::int64_t id) {
    const auto it = _textures.find(id);
    if (it == _textures.end() || it->second->size.isEmpty() || !_context->makeCurrent(_surface.get())) return {};
    const auto& entry = *it->second;
    auto* gl = _context->functions();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Pixels are read from a framebuffer, so the texture is attached to a temporary one.
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, entry.texture, 0);
    QImage image;
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        image = QImage(entry.size, QImage::Format_RGBA8888);
        if (!image.isNull())
            gl->glReadPixels(0, 0, entry.size.width(), entry.size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _context->defaultFramebufferObject());
    gl->glDeleteFramebuffers(1, &framebuffer);
    _context->doneCurrent();
    return image;
}
