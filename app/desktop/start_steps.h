#pragma once

#include "consts.h"
#include "theme_mode.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class WindowContext;

// Start-up steps whose owners land in other parts of the shell and the account and connection
// subsystems. Each is the one place that forwards to its owner; until that owner exists the step
// does what is marked below.
namespace start_steps {

// The theme (MyTheme): switches the window's theme mode; the main window also stores it and tells
// the other windows.
QCoro::Task<> changeDarkMode(WindowContext* context, ThemeMode mode);
// Applies the theme to the window (the native frame is the system's).
QCoro::Task<> updateSystemWindowTheme(WindowContext* context);

// The saved window frame.
QCoro::Task<> restoreWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                    QString peerId = {}, std::optional<int> display = {});

// The window-wide server model starts the service and takes the window's unclaimed events
// (not awaited); the current user is refreshed; the address-book caches are not loaded yet.
void startService(WindowContext* context);
QCoro::Task<> loadAddressBookCaches(WindowContext* context); // AbModel and GroupModel caches
void refreshCurrentUser(WindowContext* context);
// The connection manager's hide-window flag, kept by the window-wide server model.
void setCmHideWindow(WindowContext* context, bool hide);
// The stored positions of a session window's overlays, kept in the window's registry.
void loadDraggablePositions(WindowContext* context);

} // namespace start_steps

namespace start_steps {
// The theme mode a new window starts with: the stored preference resolved by the platform.
ThemeMode currentThemeMode(WindowContext* context);
} // namespace start_steps
