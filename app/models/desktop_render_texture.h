#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>

class DisplayTexture;
class FFI;
class GpuTextureRenderer;
class TextureRegistry;

// The per-display pixel-buffer and GPU textures of a session that the core renders into, and per display
// which texture the page shows. Every texture is withdrawn from the core before it is closed.
class TextureModel : public QObject {
    Q_OBJECT
public:
    struct Control {
        std::int64_t textureId = -1; // shown by the page; -1: none
        std::int64_t rgbaTextureId = -1;
        std::int64_t gpuTextureId = -1;
        bool isGpuTexture = false;
    };

    explicit TextureModel(FFI* parent);
    ~TextureModel() override;

    // The textures of the shown display exist, those of the others are removed; -1 shows all.
    // Nothing is created while the session paints lent frames (texture rendering off), except for
    // all displays at once.
    void updateCurrentDisplay(int display);
    const Control& ensureControl(int display);
    // -1 when the display has no texture.
    std::int64_t textureId(int display) const;
    // The display's control, or nullptr.
    const Control* control(int display) const;
    void setTextureType(int display, bool isGpuTexture);
    // The registry the textures live in (the window's), or nullptr.
    TextureRegistry* registry() const;
    // The window's GPU texture renderer, or nullptr.
    GpuTextureRenderer* gpuRenderer() const;
    // Registers every open texture again (the session came from another window, which withdrew it).
    void registerAgain();

    // Withdraws and closes every texture; the page goes away. The core is told to stop writing in
    // every case: a texture closed while the core still writes into it would be written after free.
    void onRemotePageDispose(bool closeSession);
    void onViewCameraPageDispose(bool closeSession) { onRemotePageDispose(closeSession); }

signals:
    void changed();
    // A frame reached one of the shown pixel-buffer textures.
    void textureFrame();

private:
    void watchFrames(TextureRegistry* textures);
    void tryCreateTexture(int display);
    void tryRemoveTexture(int display);
    void tryCreateGpuTexture(int display);

    QPointer<FFI> _parent;
    std::map<int, Control> _controls;
    std::map<int, std::unique_ptr<DisplayTexture>> _pixelBuffers;
    std::map<int, std::unique_ptr<DisplayTexture>> _gpuTextures;
    QPointer<TextureRegistry> _watched;
    QMetaObject::Connection _framesWatch;
};
