#pragma once

#include "models/terminal_surface.h"

#include <QString>

// Modifier bits of a mouse report.
inline constexpr int kTerminalMouseShift = 4;
inline constexpr int kTerminalMouseAlt = 8;
inline constexpr int kTerminalMouseCtrl = 16;
inline constexpr int kTerminalMouseMotion = 32;
inline constexpr int kTerminalWheelUp = 64;
inline constexpr int kTerminalWheelDown = 65;

// The mouse report of button code `code` at the zero-based cell (column, row), in `encoding`.
// `release` gives the release form: code (code AND 28) OR 3 (SGR: the code kept, "m" at the end).
QString encodeTerminalMouseReport(TerminalMouseEncoding encoding, int code, TerminalPosition cell,
                                  bool release = false);

// Whether the mode reports wheel steps (normal, button-event and any-event tracking do).
bool terminalMouseReportsWheel(TerminalMouseMode mode);
// Whether left-button drags are reported with motion (button-event and any-event tracking).
bool terminalMouseReportsDrag(TerminalMouseMode mode);
