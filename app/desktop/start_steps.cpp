/*
 * Forwards start-up steps of a window to the theme, window-position and model code that carries
 * them out. The model steps find the window's FFI object in the context's registry and go through
 * it to the server, user, address-book or group model. Some steps return a task to await, while
 * others detach their work and return at once.
 */
#include "desktop/start_steps.h"

#include "common/draggable_positions.h"
#include "common/my_theme.h"
#include "common/window_position.h"
#include "detach.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/server_model.h"
#include "models/user_model.h"
#include "window_context.h"

#include <QPointer>

namespace {
// The window-wide session object's server model, or nullptr before it exists.
ServerModel* windowServerModel(WindowContext* context) {
    // A null context and a missing FFI give the same nullptr, so callers need a single check.
    auto* ffi = context ? context->registry().findOrNull<FFI>() : nullptr;
    return ffi ? &ffi->serverModel() : nullptr;
}
} // namespace

namespace start_steps {

QCoro::Task<> changeDarkMode(WindowContext* context, ThemeMode mode) {
    return MyTheme::changeDarkMode(context, mode);
}

// The leading :: selects the global function; unqualified, the name would also find this wrapper.
QCoro::Task<> updateSystemWindowTheme(WindowContext* context) {
    return ::updateSystemWindowTheme(context);
}

QCoro::Task<> restoreWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                    QString peerId, std::optional<int> display) {
    co_await ::restoreWindowPosition(context, type, windowId, std::move(peerId), display);
}

void startService(WindowContext* context) {
    if (auto* model = windowServerModel(context)) detach(model->startService(), u"startService: "_qs);
}

// The address books and group lists show from their caches before the first pull.
QCoro::Task<> loadAddressBookCaches(WindowContext* context) {
    // Held weakly because the window can close during either load; the context itself is not
    // touched after the first await.
    QPointer<FFI> ffi = context->registry().findOrNull<FFI>();
    if (!ffi) co_return;
    co_await ffi->abModel().loadCache();
    if (!ffi) co_return; // the window went meanwhile
    co_await ffi->groupModel().loadCache();
}

// There is no branch for a missing FFI here, unlike startService, so call this once the FFI object
// is registered.
void refreshCurrentUser(WindowContext* context) {
    detach(context->registry().find<FFI>().userModel().refreshCurrentUser(), u"refreshCurrentUser: "_qs);
}

void setCmHideWindow(WindowContext* context, bool hide) {
    if (auto* model = windowServerModel(context)) model->setCmHiddenByConfig(hide);
}

void loadDraggablePositions(WindowContext* context) {
    auto* positions = context->registry().findOrNull<DraggablePositions>();
    // Reuses an object already in the registry, so a repeated call reloads the positions instead
    // of adding a second one.
    if (!positions) positions = &context->registry().put(std::make_unique<DraggablePositions>(), {}, true);
    positions->load(context->ui());
}

} // namespace start_steps

namespace start_steps {
ThemeMode currentThemeMode(WindowContext* context) {
    return MyTheme::currentThemeMode(context);
}
} // namespace start_steps
