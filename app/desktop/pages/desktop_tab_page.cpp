#include "desktop/pages/desktop_tab_page.h"

#include "common/connect_action.h"
#include "desktop/pages/page_title.h"
#include "desktop/start_steps.h"
#include "desktop/uni_links.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

DesktopTabPage::DesktopTabPage(WindowContext* context, QWidget* parent)
    : QWidget(parent), _uniLinksSubscription(listenUniLinks(context, true)) {
    setObjectName(u"DesktopTabPage"_qs);
    addPageTitle(this, u"Kestrune"_qs);
    auto& manager = context->multiWindowManager();
    manager.registerActiveWindowListener(
        [context] { return context->multiWindowManager().onActiveWindowChanged(); });
    MainWindowCallServices services;
    services.connect = [context](nlohmann::ordered_json arguments) {
        return connectMainDesktopFromCall(context, std::move(arguments));
    };
    services.refreshCurrentUser = [context] { start_steps::refreshCurrentUser(context); };
    installMainWindowCallHandler(context, std::move(services));
}

DesktopTabPage::~DesktopTabPage() = default;
