#include "desktop/pages/desktop_setting_page.h"

#include "common/widgets/window_ui.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/network_settings.h"
#include "desktop/pages/security_settings.h"
#include "desktop/widgets/desktop_tab_controller.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>

namespace {
const QString kTabKeysTag = u"settingTabKeys"_qs;
const QString kSettingsKey = u"Settings"_qs;
constexpr int kListWidth = 200;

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

QString label(SettingsTabKey key) {
    switch (key) {
    case SettingsTabKey::general:
        return u"General"_qs;
    case SettingsTabKey::safety:
        return u"Security"_qs;
    case SettingsTabKey::network:
        return u"Network"_qs;
    case SettingsTabKey::display:
        return u"Display"_qs;
    case SettingsTabKey::account:
        return u"Account"_qs;
    case SettingsTabKey::printer:
        return u"Printer"_qs;
    case SettingsTabKey::about:
        return u"About"_qs;
    }
    return {};
}

QWidget* scrolled(QWidget* page) {
    auto scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}
} // namespace

DesktopSettingPage::DesktopSettingPage(SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent), _initialPage(initialPage), _current(initialPage) {
    setObjectName(u"DesktopSettingPage"_qs);
}

void DesktopSettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Built once the page sits in its window: the pages read the window's core.
    if (!_pages)
        if (auto* context = WindowContext::of(this)) build(context);
}

void DesktopSettingPage::build(WindowContext* context) {
    try {
        _keys = tabKeys(context);
    } catch (...) {
        qvLog(u"DesktopSettingPage: "_qs + currentExceptionText());
        return;
    }
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _list = new QListWidget;
    _list->setObjectName(u"settingsList"_qs);
    _list->setFixedWidth(kListWidth);
    _list->setFrameShape(QFrame::NoFrame);
    _pages = new QStackedWidget;
    for (const auto key : _keys) {
        _list->addItem(context->ui()->tr(label(key)));
        if (key == SettingsTabKey::safety)
            _pages->addWidget(scrolled(new SecuritySettings(context)));
        else if (key == SettingsTabKey::network)
            _pages->addWidget(scrolled(new NetworkSettings(context)));
        else
            _pages->addWidget(new QWidget);
    }
    row->addWidget(_list);
    row->addWidget(_pages, 1);
    connect(_list, &QListWidget::currentRowChanged, this, [this](int index) {
        if (index < 0 || index >= _keys.size()) return;
        _current = _keys[index];
        _pages->setCurrentIndex(index);
    });
    selectPage(_keys.contains(_current) ? _current : _keys.value(0, SettingsTabKey::about));
}

void DesktopSettingPage::selectPage(SettingsTabKey key) {
    _current = key;
    if (!_list) return;
    const auto index = _keys.indexOf(key);
    if (index >= 0) _list->setCurrentRow(int(index));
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
        // An open Settings tab is only selected: turn it to the page asked for.
        auto& controller = context->registry().find<DesktopTabController>();
        if (auto page = qobject_cast<DesktopSettingPage*>(controller.widget(kSettingsKey))) page->selectPage(key);
    } catch (...) {
        qvLog(u"switch2page: "_qs + currentExceptionText());
    }
}
