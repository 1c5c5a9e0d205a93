// Frame, texture and cursor sizes from the core, with the bytes that come with them.
#include "custom_cursors.h"
#include "fuzz_input.h"
#include "quorvane_wire.h"
#include "texture_registry.h"
#include "utils/image_utils.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto width = in.integer<std::int32_t>();
    const auto height = in.integer<std::int32_t>();
    const auto stride = in.integer<std::int32_t>();
    const auto pixels = in.rest();

    // The core writes into a texture through its sink; the bytes it lends are what it says.
    static TextureRegistry registry;
    static const auto id = registry.createTexture();
    auto* sink = reinterpret_cast<QvPixelBufferSink*>(registry.nativePointer(id));
    const auto needed = std::int64_t(height > 0 ? height - 1 : 0) * stride + std::int64_t(width) * 4;
    if (needed <= pixels.size()) // a core never lends less than the sizes it gives
        sink->write(sink->context, reinterpret_cast<const uint8_t*>(pixels.constData()), width, height, stride);
    registry.texture(id)->setPixels(reinterpret_cast<const uchar*>(pixels.constData()), pixels.size(), width,
                                    height, stride);
    decodeImageFromPixels(pixels, width, height);
    CustomCursors cursors;
    cursors.registerCursor(u"c"_qs, pixels, width, height, QPoint(stride & 0xff, (stride >> 8) & 0xff));
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv); // cursors need a GUI application
    return 0;
}
