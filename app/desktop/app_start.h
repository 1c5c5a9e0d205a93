#pragma once

#include "main_window_manager.h"
#include "theme_mode.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;
class WindowContext;

// The update query goes out this long after the main window started.
inline constexpr std::chrono::milliseconds kCheckUpdateDelay{1000};
// A start that opened a session window builds the hidden main window's home page this long after,
// once the session's first picture is on screen (at once should the main window be shown before).
inline constexpr std::chrono::milliseconds kHomePageAfterSessionDelay{1500};

// The locales every window declares, in this order ("kz" and "vn" as the core names them).
QStringList supportedLocales();

namespace kestrune {
// The entry of every window: reads the entry arguments, records the window's role and starts the
// role's start routine without waiting for it.
void main(WindowContext* context);
} // namespace kestrune

// The log text of the entry arguments: the value after "--password" and password query values left out.
QString launchArgsForLog(const QStringList& arguments);

// The start routines of the four roles.
QCoro::Task<> runMainApp(WindowContext* context);
// `appType`: "remote", "file transfer", "view camera", "port forward" or "terminal".
QCoro::Task<> runMultiWindow(WindowContext* context, nlohmann::ordered_json argument, QString appType);
QCoro::Task<> runConnectionManagerScreen(WindowContext* context);
QCoro::Task<> runInstallPage(WindowContext* context);

// Per-window start: the core, the window-wide session object, the event handlers, the theme.
QCoro::Task<> initEnv(WindowContext* context, QString appType);
QCoro::Task<> initGlobalFFI(WindowContext* context);
// The "theme" and "language" handlers of every window but the main one.
void registerEventHandler(WindowContext* context);

// Pins the root's text to the theme's sizes in logical pixels, so the system's text scaling never
// enlarges UI texts; a missing root becomes an empty one.
QWidget* keepScale(QWidget* root);

// Builds the home element in the window's view with the application's title (all windows but the
// main one). `makeHome` gets the styled parent to build in: a tree built there is styled once.
using HomeBuilder = std::function<QWidget*(QWidget* parent)>;
void runApp(WindowContext* context, const QString& title, const HomeBuilder& makeHome, ThemeMode themeMode);

// The options a window gets once it is ready to show.
WindowOptions getHiddenTitleBarWindowOptions(WindowContext* context, std::optional<QSize> size = {},
                                             bool center = false, std::optional<bool> alwaysOnTop = {});

// Main window: asks the core for a software update a moment after start (not in a custom client).
void checkUpdate(WindowContext* context);
