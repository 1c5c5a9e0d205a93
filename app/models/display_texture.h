#pragma once

#include "models/session_model_constants.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class GpuTextureRenderer;
class QuorvaneImpl;
class TextureRegistry;

// A texture of one display whose native pointer the core renders into. Before the texture is
// closed the core must be told to stop (pointer 0) and given time to finish: withdraw() does both.
class DisplayTexture {
public:
    enum class Kind { PixelBuffer, Gpu };
    using CloseTexture = std::function<void()>;

    // Registers `pointer` for the display with the core (throws its failure, leaving the texture
    // to the caller); `close` closes the texture with its plugin.
    DisplayTexture(QuorvaneImpl& facade, QUuid sessionId, int display, Kind kind, std::uintptr_t pointer,
                   CloseTexture close);
    ~DisplayTexture(); // closes nothing: use withdraw()
    DisplayTexture(const DisplayTexture&) = delete;
    DisplayTexture& operator=(const DisplayTexture&) = delete;

    // A pixel-buffer texture: a key from the core, a texture in `registry`, its native pointer
    // registered for the display. The texture is closed again when the registration fails.
    static std::unique_ptr<DisplayTexture> createPixelBuffer(QuorvaneImpl& facade, TextureRegistry& registry,
                                                             const QUuid& sessionId, int display);

    // A GPU texture: registered with `renderer`, its output pointer registered for the display.
    // Null when the renderer gives no texture (no OpenGL) or no output; the texture is
    // unregistered again when the core refuses the pointer.
    static std::unique_ptr<DisplayTexture> createGpu(QuorvaneImpl& facade, GpuTextureRenderer& renderer,
                                                     const QUuid& sessionId, int display);

    Kind kind() const { return _kind; }
    int display() const { return _display; }
    std::int32_t key() const { return _key; }
    std::int64_t textureId() const { return _textureId; }

    // Registers the texture's pointer with the core again (after another window withdrew the display).
    void registerAgain() { registerPointer(_pointer); }

    // Registers 0 for the display, waits `delay`, then closes the texture.
    static QCoro::Task<> withdraw(std::unique_ptr<DisplayTexture> texture,
                                  std::chrono::milliseconds delay = kTextureWithdrawDelay);

private:
    void registerPointer(std::uintptr_t pointer);

    QuorvaneImpl& _facade;
    const QUuid _sessionId;
    const int _display;
    const Kind _kind;
    const std::uintptr_t _pointer;
    CloseTexture _close;
    std::int32_t _key = -1;
    std::int64_t _textureId = -1;
};
