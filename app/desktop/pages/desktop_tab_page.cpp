#include "desktop/pages/desktop_tab_page.h"

#include "common/screen_placement.h"
#include "common/widgets/images.h"
#include "consts.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "detach.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QIcon>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString kHomeKey = u"Home"_qs;
const QString kSettingsKey = u"Settings"_qs;

QIcon icon(const char16_t* name) {
    return assetIcon(u":/assets/icons/"_qs + QString::fromUtf16(name) + u".svg"_qs);
}

// A tab of the main window, labelled by its key, with the filled icon while selected.
TabInfo mainTab(const QString& key, const char16_t* filledIcon, const char16_t* outlinedIcon, bool closable) {
    TabInfo tab;
    tab.key = key;
    tab.label = key;
    tab.selectedIcon = icon(filledIcon);
    tab.unselectedIcon = icon(outlinedIcon);
    tab.closable = closable;
    return tab;
}

// The incoming-only size rule: the Home tab fits the home pane, any other tab is a settings window.
void applyIncomingOnlySize(WindowContext* context, const QString& key) {
    auto window = MainWindowManager::of(context->engine());
    if (!window) return;
    if (key == kHomeKey) {
        window->setSize(getIncomingOnlyHomeSize(context->stateGlobal().incomingOnlyHomeSize));
        setResizable(context, false);
    } else {
        window->setSize(getIncomingOnlySettingsSize());
        setResizable(context, true);
    }
}
} // namespace

DesktopTabPage::DesktopTabPage(WindowContext* context, QWidget* parent) : QWidget(parent) {
    setObjectName(u"DesktopTabPage"_qs);
    auto& core = context->platformFFI().bind();
    auto& controller = registerDesktopTabController(context, DesktopTabType::main);
    DesktopTabOptions options;
    if (!core.isIncomingOnly() && !core.isDisableSettings()) {
        options.tail = new ActionIcon(u":/assets/icons/settings.svg"_qs, u"Settings"_qs,
                                      [context] { onAddSetting(context); });
        options.tail->setObjectName(u"settingsButton"_qs);
    }
    _host = new DesktopTab(context, &controller, std::move(options), this);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_host);

    // Made in the page view it is shown in, so that it is styled once.
    _home = new DesktopHomePage(context, _host->pageView());
    TabInfo home = mainTab(kHomeKey, u"home_filled", u"home_outlined", false);
    home.page = _home;
    controller.add(std::move(home));
    if (core.isIncomingOnly())
        controller.onSelected = [context](const QString& key) { applyIncomingOnlySize(context, key); };
}

DesktopTabPage::~DesktopTabPage() = default;

void DesktopTabPage::onAddSetting(WindowContext* context, SettingsTabKey initialPage) {
    try {
        auto& controller = context->registry().find<DesktopTabController>();
        TabInfo settings = mainTab(kSettingsKey, u"build_filled", u"build_outlined", true);
        // A listed key is only selected: the new record, page included, is dropped.
        if (controller.indexOf(kSettingsKey) < 0) settings.page = new DesktopSettingPage(initialPage);
        controller.add(std::move(settings));
    } catch (...) {
        qvLog(u"onAddSetting: "_qs + currentExceptionLogText());
    }
}
