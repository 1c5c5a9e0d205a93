// The lock keys' state on X11: the indicators of the core keyboard, read through xkbcommon.
#include "keyboard/keyboard_locks.h"

#include <QGuiApplication>

#include <xkbcommon/xkbcommon-x11.h>

#include <memory>

namespace {

struct XkbDevice {
    xcb_connection_t* connection = nullptr;
    std::int32_t deviceId = -1;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
};

// The keymap is read once per X connection; the state is read anew for every query.
XkbDevice* deviceFor(xcb_connection_t* connection) {
    // Static, so the keymap survives between queries; a different connection replaces it.
    static XkbDevice device;
    if (device.connection == connection && device.keymap) return &device;
    device = XkbDevice{};
    // The XKB extension must be set up on the connection before the other xkbcommon X11 calls can
    // work.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    device.deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    if (device.deviceId < 0) return nullptr;
    device.context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!device.context) return nullptr;
    device.keymap.reset(xkb_x11_keymap_new_from_device(device.context.get(), connection, device.deviceId,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!device.keymap) return nullptr;
    // Set only after every step has succeeded. A failed attempt leaves it null, so the next query
    // starts from the beginning.
    device.connection = connection;
    return &device;
}

} // namespace

LockKeys readLockKeys() {
    // Null without an application object or on a platform other than X11; all locks are then
    // reported off.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return {};
    auto* device = deviceFor(x11->connection());
    if (!device) return {};
    // A snapshot of the server's current state. It is not updated by later events, so it is made
    // for this query and freed on return.
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(device->keymap.get(), device->connection, device->deviceId), xkb_state_unref);
    if (!state) return {};
    LockKeys keys;
    // The call returns 1 for lit, 0 for unlit and -1 when the keymap has no such indicator.
    // Comparing with 0 turns -1 into off, where a plain conversion to bool would report on.
    keys.capsLock = xkb_state_led_name_is_active(state.get(), XKB_LED_NAME_CAPS) > 0;
    keys.numLock = xkb_state_led_name_is_active(state.get(), XKB_LED_NAME_NUM) > 0;
    keys.scrollLock = xkb_state_led_name_is_active(state.get(), XKB_LED_NAME_SCROLL) > 0;
    return keys;
}
