#pragma once

#include "consts.h"

#include <nlohmann/json.hpp>

class QWidget;
class WindowContext;

// The root screen of a session window of `type`, built with the window's argument map in `parent`;
// nullptr for a type that has no session window.
QWidget* createSessionScreen(WindowContext* context, WindowType type, nlohmann::ordered_json argument,
                             QWidget* parent = nullptr);
