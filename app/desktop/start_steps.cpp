#include "desktop/start_steps.h"

#include "common/my_theme.h"
#include "common/window_position.h"
#include "detach.h"
#include "models/model.h"
#include "models/user_model.h"
#include "window_context.h"

namespace start_steps {

QCoro::Task<> changeDarkMode(WindowContext* context, ThemeMode mode) {
    return MyTheme::changeDarkMode(context, mode);
}

QCoro::Task<> updateSystemWindowTheme(WindowContext* context) {
    return ::updateSystemWindowTheme(context);
}

QCoro::Task<> restoreWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                    QString peerId, std::optional<int> display) {
    co_await ::restoreWindowPosition(context, type, windowId, std::move(peerId), display);
}

void startService(WindowContext*) {}

QCoro::Task<> loadAddressBookCaches(WindowContext*) {
    co_return;
}

void refreshCurrentUser(WindowContext* context) {
    detach(context->registry().find<FFI>().userModel().refreshCurrentUser(), u"refreshCurrentUser: "_qs);
}

void setCmHideWindow(WindowContext*, bool) {}

void loadDraggablePositions(WindowContext*) {}

} // namespace start_steps

namespace start_steps {
ThemeMode currentThemeMode(WindowContext* context) {
    return MyTheme::currentThemeMode(context);
}
} // namespace start_steps
