#pragma once

#include <QCoro/QCoroTask>

class DesktopTabController;
class WindowContext;

// The local option that asks before a window with several tabs closes; on unless it holds "N".
inline constexpr const char* kConfirmClosingTabsOption = "enable-confirm-closing-tabs";

// Asks "Disconnect all devices?" with a ticked "Confirm before closing multiple tabs" box. OK stores
// the box into the option and answers true; Cancel, Escape or a dismissal answer false and store
// nothing. A failing store is logged; the user's answer still counts.
QCoro::Task<bool> closeConfirmDialog(WindowContext* context);

// What a session window answers when asked to close: with fewer than two tabs, or after the user
// confirmed closing several (asked only while the option is on), its tabs are cleared and it may close.
QCoro::Task<bool> confirmCloseTabs(WindowContext* context, DesktopTabController* controller);
