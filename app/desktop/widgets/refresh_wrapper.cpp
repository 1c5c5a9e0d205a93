/*
 * Registers itself as the window's rebuild service while it lives, and on request sends a language
 * change through the window, starts applying the theme and announces the rebuild. It reaches the
 * window through a guarded context pointer, which may become null before the wrapper is destroyed.
 */
#include "desktop/widgets/refresh_wrapper.h"

#include "common/my_theme.h"
#include "detach.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

RefreshWrapper::RefreshWrapper(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"RefreshWrapper"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto& manager = context->multiWindowManager();
    // The services are copied, changed in one member and set again, so the others stay as they
    // were. The destructor does the same to clear its entry.
    auto services = manager.services();
    services.rebuildWindow = [self = QPointer<RefreshWrapper>(this)] {
        if (self) self->rebuild();
    };
    manager.setServices(std::move(services));
}

void RefreshWrapper::setChild(QWidget* child) {
    _child = child;
    layout()->addWidget(child);
}

RefreshWrapper::~RefreshWrapper() {
    if (!_context) return;
    auto& manager = _context->multiWindowManager();
    auto services = manager.services();
    services.rebuildWindow = {};
    manager.setServices(std::move(services));
}

RefreshWrapper* RefreshWrapper::of(const QWidget* widget) {
    // The walk starts at the widget itself, so a wrapper passed in is its own result.
    for (auto current = widget; current; current = current->parentWidget())
        if (auto wrapper = qobject_cast<const RefreshWrapper*>(current)) return const_cast<RefreshWrapper*>(wrapper);
    qvLog(u"RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"_qs);
    return nullptr;
}

void RefreshWrapper::rebuild() {
    if (!_context) return;
    const auto windowId = _context->currentWindowId;
    qvLog(u"=====Global State Rebuild (win-"_qs + (windowId ? QString::number(*windowId) : u"main"_qs) +
          u")====="_qs);
    // The notice travels from the window's root through every child (its overlays included).
    if (auto root = _context->globalKey()) {
        // sendEvent delivers before it returns, which is why the event can live on the stack.
        QEvent languageChange(QEvent::LanguageChange);
        QCoreApplication::sendEvent(root, &languageChange);
    }
    // The theme update is detached: `rebuilt` can be emitted while it is still running.
    detach(updateSystemWindowTheme(_context), u"updateSystemWindowTheme: "_qs);
    emit rebuilt();
}
