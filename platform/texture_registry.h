#pragma once

#include "platform_export.h"

#include <QImage>
#include <QObject>

#include <QMutex>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class Engine;

// A texture whose pixels a producer thread writes and the GUI thread paints. Thread-safe. Frames
// are kept as opaque QImage::Format_RGB32, the format they are painted in.
// Two buffers take turns: the producer fills the back one while the front one is painted, then they
// swap. A frame of the size before reuses the back buffer, so frames allocate nothing; the buffers
// live as long as the texture (the session's display) and go with it.
class KESTRUNE_PLATFORM_EXPORT PixelBufferTexture {
public:
    // Copies `rgba` (width x height pixels of 4 bytes, rows `stride` bytes apart); false when the sizes
    // do not fit the buffer.
    bool setPixels(const uchar* rgba, qsizetype length, int width, int height, int stride);
    // As setPixels, told which rectangles of the frame changed since the last one: when the texture
    // holds that frame at this size, only they are copied.
    bool setChangedPixels(const uchar* rgba, qsizetype length, int width, int height, int stride,
                          const QRegion& changed);
    // The part of the frame (in its pixels) that changed since the last call: what a view showing
    // the texture must paint again. The whole frame after a whole one came.
    QRegion takeChanged();
    // A deep copy of the latest frame (null before the first).
    QImage image() const;
    // Hands the latest frame to `painter` without a copy; the producer waits meanwhile.
    void paint(const std::function<void(const QImage&)>& painter) const;
    QSize size() const;
    std::uint64_t frameCount() const;
    // Frame buffers allocated so far: two, and two more per change of size.
    std::uint64_t bufferAllocations() const;

private:
    QMutex _writing; // one producer at a time owns `_back`
    QImage _back;
    mutable QMutex _mutex; // the front buffer and the counters
    QImage _image;
    QRegion _changed;
    std::uint64_t _frames = 0;
    std::uint64_t _allocations = 0;
};

// The pixel-buffer textures of one window by id. Producers write into a texture from any thread and
// call markFrameAvailable; the GUI is told on its own thread through `frameAvailable`.
class KESTRUNE_PLATFORM_EXPORT TextureRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "texture_rgba_renderer";

    using QObject::QObject;
    ~TextureRegistry() override;

    // The registry registered on `engine`, or nullptr.
    static TextureRegistry* of(const Engine* engine);

    // GUI thread only.
    std::int64_t createTexture();
    void closeTexture(std::int64_t id);
    std::shared_ptr<PixelBufferTexture> texture(std::int64_t id) const;
    // The texture's native pointer for the core: the address of a QvPixelBufferSink that writes
    // into the texture from the core's thread. 0 for an unknown id. Valid until closeTexture, so
    // the core must be told to stop (pointer 0) before the texture is closed.
    std::uintptr_t nativePointer(std::int64_t id) const;

    // Any thread: queues `frameAvailable(id)` on the registry's thread.
    void markFrameAvailable(std::int64_t id);

signals:
    void frameAvailable(std::int64_t id);

private:
    struct Entry;
    std::map<std::int64_t, std::shared_ptr<Entry>> _textures; // shared: Entry is private to the .cpp
    std::int64_t _nextId = 1;
};
