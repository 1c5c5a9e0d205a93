#pragma once

#include "models/cm_constants.h"

#include <QCoro/QCoroTask>

class WindowContext;

// The connection manager's visibility: shown (opacity 1, top right, always on top) or hidden
// (opacity 0, minimised, hidden). Requests other than the start-up one are ignored until the
// start-up show or hide has finished.
QCoro::Task<> showCmWindow(WindowContext* context, bool isStartup = false);
QCoro::Task<> hideCmWindow(WindowContext* context, bool isStartup = false);

// Whether the start-up show or hide has finished.
bool cmWindowReady(WindowContext* context);
