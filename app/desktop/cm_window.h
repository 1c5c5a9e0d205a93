#pragma once

#include <QCoro/QCoroTask>
#include <QSize>

class WindowContext;

// The connection manager sits at the top right of its screen at this size.
inline constexpr QSize kCmWindowSize{300, 490};
// Its size while the side page (chat or file log) is open.
inline constexpr QSize kCmWindowSizeWithSidePage{700, 490};

// The connection manager's visibility: shown (opacity 1, top right, always on top) or hidden
// (opacity 0, minimised, hidden). Requests other than the start-up one are ignored until the
// start-up show or hide has finished.
QCoro::Task<> showCmWindow(WindowContext* context, bool isStartup = false);
QCoro::Task<> hideCmWindow(WindowContext* context, bool isStartup = false);

// Whether the start-up show or hide has finished.
bool cmWindowReady(WindowContext* context);
