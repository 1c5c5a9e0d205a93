#pragma once

// The GPU texture outputs the application registered for the displays of one session. Offered
// only while the core reports GPU rendering (main_has_gpu_texture_render); otherwise a pointer is
// recorded and never rendered into, and the frames take the other roads.

#include "quorvane_wire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace standin {

class GpuOutputs {
public:
    using Paint = std::function<void(std::uint8_t* rgba, int width, int height)>;

    explicit GpuOutputs(int displays);

    // Registers or withdraws (0) a display's output. Returns only after a render in progress
    // finished, so a withdrawn output is never touched again. False for an unknown display.
    bool set(int display, std::uintptr_t pointer, bool rendered);
    // Producer thread: paints a frame of that size into the display's output. False when none is
    // registered; `firstFrame` tells whether this is the first frame since the registration.
    bool render(int display, int width, int height, const Paint& paint, bool& firstFrame);
    // Drops every output; nothing is rendered afterwards.
    void clear();

private:
    struct Slot {
        std::mutex mutex; // held while rendering, so a withdrawal waits for the render
        const QvGpuTextureOutput* output = nullptr;
        bool announced = false;
        std::vector<std::uint8_t> buffer;
    };
    std::vector<std::unique_ptr<Slot>> _slots;
};

} // namespace standin
