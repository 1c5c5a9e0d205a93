// Every text the settings pages show is a finished text: no translation key shows raw, and nothing
// is cut short without a tooltip that carries the whole text.
#include "desktop/app_process_fixture.h"
#include "common/formatter/id_formatter.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/peer_tab_page.h"
#include "desktop/pages/security_settings.h"
#include "desktop/widgets/action_icon.h"
#include "models/desktop_tab_controller.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"
#include "models/platform_model.h"
#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/id_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/set_password_dialog.h"
#include "detach.h"
#include "common/widgets/svg_icon.h"
#include "accessibility_checks.h"
#include "tab_chain.h"
#include "ui_text_checks.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>

namespace {

// What is wrong with the text of a label or a button, empty when nothing.
QString faultOf(const QWidget* widget) {
    QString text;
    bool wraps = false;
    if (auto label = qobject_cast<const QLabel*>(widget)) {
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) return {};
        text = label->text();
        wraps = label->wordWrap();
    } else if (auto button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    }
    if (text.isEmpty()) return {};
    if (looksLikeKey(text)) return u"raw key"_qs;
    const bool elided = text.endsWith(u'…') || text.endsWith(u"..."_qs);
    if (elided) {
        // Tooltips of outside text come escaped as rich text: compared as the text they show.
        const QString tip = Qt::mightBeRichText(widget->toolTip())
                                ? QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText()
                                : widget->toolTip();
        if (!tip.startsWith(text.chopped(text.endsWith(u'…') ? 1 : 3))) return u"elided without a tooltip"_qs;
        return {};
    }
    // Cut by its own box: the text needs more room than the widget got.
    if (!wraps && widget->sizeHint().width() > widget->width() + 1 && !text.contains(u'\n'))
        return u"clipped (%1 of %2)"_qs.arg(widget->width()).arg(widget->sizeHint().width());
    return {};
}

TEST(UiTextKeys, TellKeysFromTexts) {
    for (const char* key : {"id_input_tip", "swap-left-right-mouse", "ScrollAuto", "ScrollEdge",
                            "accept_and_elevate_btn_tooltip"})
        EXPECT_TRUE(looksLikeKey(QString::fromUtf8(key))) << key;
    for (const char* text : {"Scrollbar", "H264", "Lock after session end", "ID", "OK", "TCP tunneling", "100",
                             "1 234 567", "True color (4:4:4)", "Wake-on-LAN"})
        EXPECT_FALSE(looksLikeKey(QString::fromUtf8(text))) << text;
}

// Settings opened at `key`, once its page shows and had its first build and layout; null when it
// does not show.
class SettingsWalkTest : public AppProcessTest {
protected:
    QWidget* openSettingsPage(SettingsTabKey key) {
        DesktopSettingPage::switch2page(context(), key);
        DesktopSettingPage* tab = nullptr;
        const bool shown = eventually([this, &tab, key] {
            tab = qobject_cast<DesktopSettingPage*>(
                context()->registry().find<DesktopTabController>().widget(u"Settings"_qs));
            return tab && tab->pageOf(key) && tab->pageOf(key)->isVisible();
        });
        if (!shown) return nullptr;
        QTest::qWait(300);
        return tab->pageOf(key);
    }
};

class UiTextsTest : public SettingsWalkTest {};

TEST_F(UiTextsTest, TheSettingsPagesShowNoRawKeyAndNoCutText) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        SCOPED_TRACE(int(key));
        QWidget* page = openSettingsPage(key);
        ASSERT_TRUE(page);
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page)) continue;
            const QString fault = faultOf(widget);
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << ": "
                                         << (qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                                          : qobject_cast<QAbstractButton*>(widget)->text())
                                                .toStdString();
        }
    }
}

TEST_F(UiTextsTest, EveryIconOnlyButtonOfTheHomePageHasAnAccessibleName) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    QTest::qWait(300);
    int buttons = 0;
    for (auto* button : mainWidget.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&mainWidget) || !button->text().isEmpty()) continue;
        ++buttons;
        EXPECT_FALSE(button->accessibleName().isEmpty())
            << button->metaObject()->className() << " " << button->objectName().toStdString();
    }
    EXPECT_GT(buttons, 3);
    EXPECT_FALSE(page<ConnectionPage>()->idField()->accessibleName().isEmpty());
}

// A screen reader walking the main window finds a name on every control of the home page and of
// each settings page.
TEST_F(UiTextsTest, EveryControlOfTheHomeAndSettingsPagesHasAnAccessibleName) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    QTest::qWait(300);
    EXPECT_EQ(accessibility::unnamedControls(&mainWidget).join(u'\n').toStdString(), "") << "home page";
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        QWidget* page = openSettingsPage(key);
        ASSERT_TRUE(page);
        EXPECT_EQ(accessibility::unnamedControls(&mainWidget).join(u'\n').toStdString(), "")
            << "settings page " << int(key);
    }
}

// The ▾ beside Connect opens its menu below the buttons (pressed by the keyboard too), with rows
// of a control's height.
TEST_F(UiTextsTest, TheConnectionKindsMenuOpensBelowTheButtonsWithRoomyRows) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    QAbstractButton* more = nullptr;
    for (auto* icon : page<ConnectionPage>()->findChildren<SvgIcon*>())
        if (icon->path().endsWith(u"expand_more.svg"_qs)) more = qobject_cast<QAbstractButton*>(icon->parentWidget());
    ASSERT_TRUE(more);
    for (const bool byKeyboard : {false, true}) {
        if (byKeyboard) {
            more->setFocus();
            QTest::keyClick(more, Qt::Key_Space);
        } else {
            QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
        }
        PopupMenuRoute* route = nullptr;
        ASSERT_TRUE(eventually([this, &route] { return (route = openMenuRoute(page<ConnectionPage>())) != nullptr; }));
        EXPECT_GE(route->geometry().top(), more->mapToGlobal(QPoint(0, more->height())).y()) << byKeyboard;
        for (QWidget* row : route->menu()->rows())
            EXPECT_GE(row->height(), 32);
        route->close();
        ASSERT_TRUE(eventually([this] { return !openMenuRoute(page<ConnectionPage>()); }));
    }
}

} // namespace

// A keyboard user starts typing an ID at once; Tab goes round visible, named stops only: the ID
// field comes right after the title bar's controls, and every settings page is the same.
TEST_F(UiTextsTest, TheTabChainStartsAtTheIdFieldAndHasNoHiddenOrUnnamedStop) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    QLineEdit* idField = page<ConnectionPage>()->idField();
    ASSERT_TRUE(eventually([this, idField] { return mainWidget.focusWidget() == idField; }));
    const auto home = tab_chain::walk(&mainWidget);
    EXPECT_EQ(home.faults.join(u'\n').toStdString(), "");
    ASSERT_GT(home.stops.size(), 5);
    EXPECT_EQ(home.stops.last(), idField) << "the chain does not come back to the ID field";
    // Going on from the title bar's last control reaches the ID field next.
    EXPECT_EQ(home.stops.at(home.stops.size() - 2)->objectName(), u"settingsButton"_qs);

    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        SCOPED_TRACE(int(key));
        QWidget* page = openSettingsPage(key);
        ASSERT_TRUE(page);
        const auto settings = tab_chain::walk(&mainWidget);
        EXPECT_EQ(settings.faults.join(u'\n').toStdString(), "");
        EXPECT_FALSE(settings.stops.isEmpty());
    }
}

// A screen reader reads the tab bars' tabs as page tabs with the chosen one selected, the status
// line's server tip as a link, and the card list by the name of its tab.
TEST_F(UiTextsTest, TabsReadAsPageTabsAndTheServerTipAsALink) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return mainWidget.findChild<QWidget*>(u"peerTab0"_qs) != nullptr; }));
    QTest::qWait(200);
    QStringList pageTabs;
    int selected = 0;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 80 || node->state().invisible) return;
        EXPECT_FALSE(node->role() == QAccessible::CheckBox && node->object() &&
                     node->object()->objectName().startsWith(u"peerTab"_qs));
        if (node->role() == QAccessible::PageTab) {
            pageTabs << node->text(QAccessible::Name);
            if (node->state().selected) ++selected;
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(&mainWidget), 0);
    for (const char* name : {"Recent sessions", "Favorites", "Discovered", "Address book"})
        EXPECT_TRUE(pageTabs.contains(QString::fromUtf8(name))) << name << " in " << pageTabs.join(u", "_qs).toStdString();
    EXPECT_EQ(selected, 1) << pageTabs.join(u", "_qs).toStdString(); // the peer tab shown

    auto* link = mainWidget.findChild<QLabel*>(u"setupServerTip"_qs);
    ASSERT_TRUE(link);
    auto* node = QAccessible::queryAccessibleInterface(link);
    EXPECT_EQ(node->role(), QAccessible::Link);
    EXPECT_EQ(node->text(QAccessible::Name), link->text());
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);

    auto* cards = mainWidget.findChild<QWidget*>(u"peerCards"_qs);
    ASSERT_TRUE(cards);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cards)->text(QAccessible::Name), u"Recent sessions"_qs);
}

// Every language the core ships: English (the default) and French. In each, no shown text is one
// the core would still translate: neither a key shown raw nor an English original shown where the
// language has its own text.
class UiLanguageTest : public SettingsWalkTest, public ::testing::WithParamInterface<const char*> {
protected:
    // What is wrong with the texts shown under `root`: "text (where)" per untranslated one.
    QStringList untranslated(QWidget* root) const {
        QStringList found;
        const auto check = [this, &found](const QString& text, QWidget* widget) {
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty() || trimmed.size() > 400) return;
            if (context()->ui()->tr(trimmed) != trimmed || looksLikeKey(trimmed))
                found << trimmed + u" ("_qs + tab_chain::describe(widget) + u")"_qs;
        };
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(root)) continue;
            if (auto label = qobject_cast<QLabel*>(widget)) check(label->text(), widget);
            else if (auto button = qobject_cast<QAbstractButton*>(widget)) check(button->text(), widget);
            else if (auto edit = qobject_cast<QLineEdit*>(widget)) check(edit->placeholderText(), widget);
            if (!widget->toolTip().isEmpty() && !Qt::mightBeRichText(widget->toolTip())) check(widget->toolTip(), widget);
        }
        found.removeDuplicates();
        return found;
    }
};

TEST_P(UiLanguageTest, NoPageShowsAKeyOrAnUntranslatedText) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1100, 760);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    awaitTask(context()->core().mainSetLocalOption(u"lang"_qs, QString::fromLatin1(GetParam())));
    reloadCurrentWindow(context());
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr && page<ConnectionPage>()->isVisible(); }));
    QTest::qWait(400);
    EXPECT_EQ(untranslated(&mainWidget).join(u'\n').toStdString(), "") << "home page";
    // Longer words still fit, or are elided with the whole text in a tooltip, in a narrow window too.
    for (const int width : {1100, 800}) {
        mainWidget.resize(width, 760);
        QTest::qWait(200);
        for (QWidget* widget : page<ConnectionPage>()->window()->findChildren<QLabel*>()) {
            if (!widget->isVisibleTo(&mainWidget) || widget->width() == 0) continue;
            const QString fault = faultOf(widget);
            EXPECT_TRUE(fault.isEmpty()) << width << ": " << fault.toStdString() << ": "
                                         << qobject_cast<QLabel*>(widget)->text().toStdString();
        }
    }
    mainWidget.resize(1100, 760);
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        QWidget* page = openSettingsPage(key);
        ASSERT_TRUE(page);
        EXPECT_EQ(untranslated(&mainWidget).join(u'\n').toStdString(), "") << "settings page " << int(key);
    }
    // The dialogs of the settings pages.
    const std::pair<const char*, std::function<void(WindowContext*)>> dialogs[] = {
        {"setPasswordDialog", [](WindowContext* c) { detach(setPasswordDialog(c), u"[test] "_qs); }},
        {"changeIdDialog", [](WindowContext* c) { changeIdDialog(c); }},
        {"serverSettingsDialog", [](WindowContext* c) { detach(showServerSettings(c), u"[test] "_qs); }},
        {"changeUnlockPinDialog", [](WindowContext* c) { changeUnlockPinDialog(c, QString(), {}); }},
    };
    for (const auto& [name, open] : dialogs) {
        open(context());
        CustomAlertDialog* dialog = nullptr;
        ASSERT_TRUE(eventually([this, &dialog, name = QString::fromLatin1(name)] {
            for (auto* shown : mainWidget.findChildren<CustomAlertDialog*>())
                if (shown->isVisible() && shown->property(kDialogNameProperty).toString() == name) dialog = shown;
            return dialog != nullptr;
        })) << name;
        QTest::qWait(100);
        EXPECT_EQ(untranslated(dialog).join(u'\n').toStdString(), "") << name;
        context()->ui()->dialogManager()->dismissAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, UiLanguageTest, ::testing::Values("default", "fr"),
                         [](const auto& info) { return std::string(info.param); });

// The "Change view" menu names each view in words beside its picture.
TEST_F(UiTextsTest, TheViewMenuNamesEachView) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 720);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<PeerTabPage>() != nullptr; }));
    auto* view = page<PeerTabPage>()->viewButton();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    PopupMenuRoute* route = nullptr;
    ASSERT_TRUE(eventually([this, &route] { return (route = openMenuRoute(page<ConnectionPage>())) != nullptr; }));
    QStringList names;
    for (auto* entry : route->findChildren<QWidget*>()) {
        if (!entry->objectName().startsWith(u"viewEntry"_qs)) continue;
        for (auto* label : entry->findChildren<QLabel*>()) names << label->text();
    }
    EXPECT_EQ(names, (QStringList{u"Big tiles"_qs, u"Small tiles"_qs, u"List"_qs}));
    route->close();
}

// What a switch or a link asks to see is scrolled to the middle of its settings page: the row
// that appears under "Show monitors in the toolbar", the password card behind "Change Password".
TEST_F(UiTextsTest, SettingsScrollToWhatTheUserAskedFor) {
    start({});
    ASSERT_TRUE(mainWindowStarted());
    mainWidget.resize(1000, 480);
    mainWidget.show();
    ASSERT_TRUE(eventually([this] { return page<ConnectionPage>() != nullptr; }));
    // The middle of `name` on its page is in sight.
    const auto inView = [this](const QString& name) {
        auto* target = mainWidget.findChild<QWidget*>(name);
        return target && target->isVisible() &&
               target->visibleRegion().contains(QPoint(target->width() / 2, target->height() / 2));
    };

    auto* edit = mainWidget.findChild<QAbstractButton*>(u"editPassword"_qs);
    ASSERT_TRUE(edit);
    edit->click();
    EXPECT_TRUE(eventually([&] { return inView(QString::fromLatin1(SecuritySettings::kPasswordSection)); }));

    DesktopSettingPage::switch2page(context(), SettingsTabKey::general);
    const QString mainKey = u"option:allow-monitor-switch-main-toolbar"_qs;
    const QString minKey = u"option:allow-monitor-switch-min-toolbar"_qs;
    ASSERT_TRUE(eventually([&] { return mainWidget.findChild<QWidget*>(mainKey) != nullptr; }));
    ASSERT_FALSE(mainWidget.findChild<QWidget*>(minKey));
    auto* box = mainWidget.findChild<QWidget*>(mainKey)->findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    box->click();
    EXPECT_TRUE(eventually([&] { return inView(minKey); }));
}
