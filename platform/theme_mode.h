#pragma once

#include "observable.h"

// The application's theme mode; system follows the platform's brightness.
enum class ThemeMode { system, light, dark };

// The brightness a window is drawn in.
enum class Brightness { light, dark };

// The window's theme-mode switch: the application element rebuilds its palette when it changes.
using ThemeModeSwitch = Observable<ThemeMode>;
