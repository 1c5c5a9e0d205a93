/*
 * Ties a texture made by the pixel-buffer registry or the GPU renderer to one display in the core,
 * and undoes that tie in a fixed order. The create functions obtain a texture and its pointer,
 * then construct the object, which registers the pointer. withdraw registers 0, waits, and then
 * runs the close function stored at creation.
 */
#include "display_texture.h"

#include "generated_bridge.h"
#include "gpu_texture_renderer.h"
#include "texture_registry.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

DisplayTexture::DisplayTexture(QuorvaneImpl& facade, QUuid sessionId, int display, Kind kind,
                               std::uintptr_t pointer, CloseTexture close)
    : _facade(facade), _sessionId(sessionId), _display(display), _kind(kind), _pointer(pointer),
      _close(std::move(close)) {
    // The registration reads the members, so it comes after they are set. When it throws, no
    // object exists and the create function closes the texture.
    registerPointer(pointer);
}

DisplayTexture::~DisplayTexture() = default;

std::unique_ptr<DisplayTexture> DisplayTexture::createPixelBuffer(QuorvaneImpl& facade,
                                                                  TextureRegistry& registry,
                                                                  const QUuid& sessionId, int display) {
    const auto key = facade.getNextTextureKey();
    const auto id = registry.createTexture();
    if (id == -1) return nullptr;
    // The registry is held weakly: a withdrawal that finishes after the registry is gone closes
    // nothing. The texture gets a copy, since the failure path below still needs this one.
    CloseTexture close = [registry = QPointer<TextureRegistry>(&registry), id] {
        if (registry) registry->closeTexture(id);
    };
    try {
        auto texture = std::make_unique<DisplayTexture>(facade, sessionId, display, Kind::PixelBuffer,
                                                        registry.nativePointer(id), close);
        texture->_key = key;
        texture->_textureId = id;
        return texture;
    } catch (...) {
        close(); // the core refused the pointer, so it never writes there
        throw;
    }
}

std::unique_ptr<DisplayTexture> DisplayTexture::createGpu(QuorvaneImpl& facade, GpuTextureRenderer& renderer,
                                                          const QUuid& sessionId, int display) {
    const auto id = renderer.registerTexture();
    if (!id) return nullptr;
    CloseTexture close = [renderer = QPointer<GpuTextureRenderer>(&renderer), id = *id] {
        if (renderer) renderer->unregisterTexture(id);
    };
    // The texture is already registered at this point, so a missing output has to unregister it
    // before returning null.
    const auto output = renderer.output(*id);
    if (!output) {
        close();
        return nullptr;
    }
    try {
        auto texture = std::make_unique<DisplayTexture>(facade, sessionId, display, Kind::Gpu, *output, close);
        texture->_textureId = *id;
        return texture;
    } catch (...) {
        close(); // the core refused the pointer, so it never renders there
        throw;
    }
}

void DisplayTexture::registerPointer(std::uintptr_t pointer) {
    if (_kind == Kind::PixelBuffer)
        _facade.sessionRegisterPixelbufferTexture(_sessionId, std::uint64_t(_display), pointer);
    else
        _facade.sessionRegisterGpuTexture(_sessionId, std::uint64_t(_display), pointer);
}

QCoro::Task<> DisplayTexture::withdraw(std::unique_ptr<DisplayTexture> texture,
                                       std::chrono::milliseconds delay) {
    if (!texture) co_return;
    texture->registerPointer(0); // when the core refuses, the texture stays open: it may still write there
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    // The coroutine owns the texture, which keeps its close function alive through the wait even
    // if the caller has moved on.
    co_await timer;
    texture->_close();
}
