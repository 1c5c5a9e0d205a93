#pragma once

// Physical keys as USB HID usages (page 0x07 in the upper 16 bits, usage id in the lower 16), from
// the native scan codes the window system reports. No Qt here: the Windows side is built with
// mingw-w64 alone.
#include <cstdint>

namespace hid {

constexpr std::uint32_t kKeyboardPage = 0x70000;
constexpr std::uint32_t usage(std::uint32_t id) { return kKeyboardPage | id; }

constexpr std::uint32_t kControlLeft = usage(0xe0);
constexpr std::uint32_t kShiftLeft = usage(0xe1);
constexpr std::uint32_t kAltLeft = usage(0xe2);
constexpr std::uint32_t kGuiLeft = usage(0xe3);
constexpr std::uint32_t kControlRight = usage(0xe4);
constexpr std::uint32_t kShiftRight = usage(0xe5);
constexpr std::uint32_t kAltRight = usage(0xe6);
constexpr std::uint32_t kGuiRight = usage(0xe7);

// An X11/xkb key code (evdev code + 8); 0 when unknown.
std::uint32_t fromXkbKeycode(std::uint32_t keycode);
// A Windows set-1 scan code with the extended flag in bit 8 (0x100), as window messages carry it;
// 0 when unknown.
std::uint32_t fromWindowsScanCode(std::uint32_t scanCode);

} // namespace hid
