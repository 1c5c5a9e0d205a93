#include "desktop/pages/desktop_setting_page.h"

#include "desktop/pages/desktop_tab_page.h"
#include "models/platform_model.h"
#include "detach.h"
#include "qv_log.h"
#include "window_context.h"

namespace {
const QString kTabKeysTag = u"settingTabKeys"_qs;

QList<SettingsTabKey> computeTabKeys(WindowContext* context) {
    auto& core = context->platformFFI().bind();
    const auto hidden = [&core](const char16_t* option) {
        return core.mainGetBuildinOption(QString::fromUtf16(option)) == u"Y";
    };
    const bool settingsDisabled = core.isDisableSettings();
    QList<SettingsTabKey> keys;
    if (!hidden(u"hide-general-settings")) keys << SettingsTabKey::general;
    if (!core.isOutgoingOnly() && !settingsDisabled && !hidden(u"hide-security-settings"))
        keys << SettingsTabKey::safety;
    if (!settingsDisabled && !hidden(u"hide-network-settings")) keys << SettingsTabKey::network;
    if (!core.isIncomingOnly()) keys << SettingsTabKey::display;
    if (!core.isDisableAccount()) keys << SettingsTabKey::account;
    if (!settingsDisabled && !hidden(u"hide-remote-printer-settings")) keys << SettingsTabKey::printer;
    keys << SettingsTabKey::about;
    return keys;
}
} // namespace

DesktopSettingPage::DesktopSettingPage(SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent), _initialPage(initialPage) {
    setObjectName(u"DesktopSettingPage"_qs);
}

QList<SettingsTabKey> DesktopSettingPage::tabKeys(WindowContext* context) {
    auto& registry = context->registry();
    if (auto known = registry.findOrNull<QList<SettingsTabKey>>(kTabKeysTag)) return *known;
    return registry.put(std::make_unique<QList<SettingsTabKey>>(computeTabKeys(context)), kTabKeysTag);
}

void DesktopSettingPage::switch2page(WindowContext* context, SettingsTabKey key) {
    try {
        if (!tabKeys(context).contains(key)) return;
        DesktopTabPage::onAddSetting(context, key);
    } catch (...) {
        qvLog(u"switch2page: "_qs + currentExceptionText());
    }
}
