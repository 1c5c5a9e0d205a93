/*
 * Renders frames into registered GPU outputs, with one slot per display, fixed at construction.
 * set arms a slot, render paints into that slot's buffer and passes it to the output, and clear
 * withdraws the slots one by one. Each slot has its own lock, so a slow render delays set for its
 * display alone.
 */
#include "gpu_outputs.h"

namespace standin {

GpuOutputs::GpuOutputs(int displays) {
    for (int index = 0; index < displays; ++index)
        _slots.push_back(std::make_unique<Slot>());
}

bool GpuOutputs::set(int display, std::uintptr_t pointer, bool rendered) {
    if (display < 0 || display >= int(_slots.size())) return false;
    auto& slot = *_slots[std::size_t(display)];
    std::lock_guard lock(slot.mutex);
    slot.output = rendered ? reinterpret_cast<const QvGpuTextureOutput*>(pointer) : nullptr;
    // Registering even the same pointer again makes the next successful render report firstFrame.
    slot.announced = false;
    if (!slot.output) slot.buffer = {};
    return true;
}

bool GpuOutputs::render(int display, int width, int height, const Paint& paint, bool& firstFrame) {
    if (display < 0 || display >= int(_slots.size()) || width <= 0 || height <= 0) return false;
    auto& slot = *_slots[std::size_t(display)];
    std::lock_guard lock(slot.mutex);
    if (!slot.output || !slot.output->render) return false;
    slot.buffer.resize(std::size_t(width) * std::size_t(height) * 4);
    paint(slot.buffer.data(), width, height);
    slot.output->render(slot.output->context, slot.buffer.data(), width, height, width * 4);
    firstFrame = !slot.announced;
    slot.announced = true;
    return true;
}

void GpuOutputs::clear() {
    for (std::size_t index = 0; index < _slots.size(); ++index)
        set(int(index), 0, false);
}

} // namespace standin
