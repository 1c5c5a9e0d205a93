#pragma once

namespace standin {

// Displays, rendering and codec facts, cursor and mouse, keyboard layout and input sources,
// platform permissions.
void registerSystemFactOperations();

} // namespace standin
