#pragma once

#include "platform_export.h"
#include "quorvane_wire.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class Engine;
class QOffscreenSurface;
class QOpenGLContext;

// The GPU textures of one window: OpenGL textures in the window's own context that the core renders
// into through an output record. Used only when an OpenGL context can be made; without one no
// texture is registered and the window stays on the pixel-buffer textures.
class KESTRUNE_PLATFORM_EXPORT GpuTextureRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "gpu_texture_renderer";

    explicit GpuTextureRenderer(QObject* parent = nullptr);
    ~GpuTextureRenderer() override;

    // The renderer registered on `engine`, or nullptr.
    static GpuTextureRenderer* of(const Engine* engine);

    // GUI thread only. Whether an OpenGL context could be made (tried once; the reason is logged).
    bool available();
    // A new texture's id, or none without OpenGL.
    std::optional<std::int64_t> registerTexture();
    // The texture's output pointer for the core (a QvGpuTextureOutput), or none for an unknown id.
    // Valid until unregisterTexture: the core must be told to stop (pointer 0) first.
    std::optional<std::uintptr_t> output(std::int64_t id) const;
    void unregisterTexture(std::int64_t id);
    // The texture's pixels read back from the GPU (null before the first frame).
    QImage readBack(std::int64_t id);

signals:
    // GUI thread: a frame was uploaded into the texture.
    void frameAvailable(std::int64_t id);

private:
    struct Entry;
    void upload(Entry& entry);

    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOffscreenSurface> _surface;
    std::optional<bool> _available;
    std::map<std::int64_t, std::shared_ptr<Entry>> _textures;
    std::int64_t _nextId = 1;
};
