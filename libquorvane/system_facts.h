#pragma once

namespace standin {

// Displays, rendering and codec facts, cursor and mouse, keyboard layout and input sources,
// platform permissions.
void registerSystemFactOperations();

// A remote side clicked: main_get_mouse_time answers this time from now on.
void noteRemoteMouseTime();

} // namespace standin
