#include "desktop/pages/desktop_tab_page.h"

#include "common/connect_action.h"
#include "desktop/pages/page_title.h"
#include "desktop/start_steps.h"
#include "desktop/uni_links.h"
#include "desktop/widgets/desktop_tab.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QVBoxLayout>

DesktopTabPage::DesktopTabPage(WindowContext* context, QWidget* parent)
    : QWidget(parent), _uniLinksSubscription(listenUniLinks(context, true)) {
    setObjectName(u"DesktopTabPage"_qs);
    auto& controller = registerDesktopTabController(context, DesktopTabType::main);
    auto home = new QWidget;
    home->setObjectName(u"home"_qs);
    addPageTitle(home, u"Kestrune"_qs);
    TabInfo tab;
    tab.key = u"Home"_qs;
    tab.label = u"Home"_qs;
    tab.closable = false;
    tab.page = home;
    controller.add(std::move(tab));
    _host = new DesktopTab(context, &controller, {}, this);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_host);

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
