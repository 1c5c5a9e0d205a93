/*
 * Runs the desktop home page inside the whole application process and checks what a user would see
 * against a controllable core. Each test sets flags on the standin, starts the main window, then
 * acts on the page through its widgets, core options or shared state. Flags that decide how the
 * page is built, such as incoming-only mode, are set before the start; errors and options are
 * changed while it runs. Because the page learns of core changes later, most checks poll with
 * eventually() instead of reading once. Results are read from widgets, the tab controller, the
 * registry, the clipboard and the calls the standin recorded.
 */
#include "desktop/pages/desktop_home_page.h"

#include "await_task.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/toast.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/home_help_cards.h"
#include "desktop/pages/online_status_widget.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/fixed_width_button.h"
#include "models/platform_model.h"
#include "observable.h"
#include "polish_counter.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Json = StandinControl::Json;

class DesktopHomePageTest : public AppProcessTest {
protected:
    // Googletest's ASSERT macros need a void function, so this helper can only record a failure
    // and still returns whatever page it found. A test that sets flags for the page's construction
    // has to do so before calling it.
    DesktopHomePage* startHome() {
        start({});
        EXPECT_TRUE(mainWindowStarted());
        return page<DesktopHomePage>();
    }
    QuorvaneImpl& core() { return context()->platformFFI().bind(); }
    // The main window asks for the update address a moment after it starts; a test that sets the
    // address itself waits for that answer first, so that it cannot overwrite the test's value.
    DesktopHomePage* startHomeAfterUpdateCheck() {
        // The flag has to be in place before the start, so that the answer to the window's own
        // check is this known address and the wait below can recognise it.
        standin.setFlag("update_url", "https://example.com/checked");
        auto home = startHome();
        EXPECT_TRUE(eventually([this] {
            return context()->stateGlobal().updateUrl.value() == u"https://example.com/checked"_qs;
        }));
        return home;
    }
    DesktopTabController& tabs() { return context()->registry().find<DesktopTabController>(); }
    template <typename W = QWidget> W* child(const QString& name) { return engine->view()->findChild<W*>(name); }
    // Visibility is asked relative to the window, so a widget counts as shown when neither it nor
    // a parent below the window is hidden, even if the window itself is not on screen. Null gives
    // false, which lets tests pass a failed lookup straight in.
    static bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }
    static void doubleClick(QWidget* widget) {
        QTest::mouseDClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    static QStringList labelTexts(QWidget* parent) {
        // The search goes through all descendants and includes hidden labels. Blank labels are
        // left out, so an empty list means that no label holds text.
        QStringList texts;
        for (auto label : parent->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts;
    }
    // The core gives the bare ID while the page shows it formatted; formatting it here makes the
    // two comparable.
    QString myId() { return formatID(awaitTask(core().mainGetMyId())); }
};

// Made in a styled window, the page styles each of its widgets once before it first paints: none
// is moved in, shown early or given a sheet of its own after it was styled.
TEST_F(DesktopHomePageTest, MadeInAStyledWindowThePageStylesEachWidgetOnce) {
    delete startHome(); // the window's own page: one page holds the page's registrations at a time
    CountedStyledWindow window(QSize(960, 640));
    auto layout = new QVBoxLayout(&window.root);
    auto home = new DesktopHomePage(context(), &window.root);
    layout->addWidget(home);
    EXPECT_EQ(window.shownUntilPainted(home), "");
}

TEST_F(DesktopHomePageTest, ShowsTheCoresOwnIdAndPasswordAndRefreshesThePassword) {
    auto home = startHome();
    ASSERT_TRUE(home);
    const QString id = myId();
    // Without this check an empty ID would match an empty field and the comparison below would
    // prove nothing.
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(eventually([home, &id] { return home->idField()->text() == id; }));
    QString password = awaitTask(core().mainGetTemporaryPassword());
    EXPECT_TRUE(eventually([home, &password] { return home->passwordField()->text() == password; }));

    auto refresh = child<QAbstractButton>(u"refreshPassword"_qs);
    ASSERT_TRUE(shown(refresh));
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The core has to hold a different password before it is read again. Reading straight after
    // the click could return the old one, and the field check would then compare the old password
    // with itself.
    EXPECT_TRUE(eventually([this, &password] { return awaitTask(core().mainGetTemporaryPassword()) != password; }));
    password = awaitTask(core().mainGetTemporaryPassword());
    EXPECT_TRUE(eventually([home, &password] { return home->passwordField()->text() == password; }));

    // A double click copies the ID as shown and confirms it.
    QGuiApplication::clipboard()->clear();
    doubleClick(home->idField());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
    // The toast is searched from the window down, not from the page, and is polled for because it
    // need not exist when the double click returns.
    EXPECT_TRUE(eventually([this] {
        for (auto toast : engine->view()->window()->findChildren<Toast*>())
            if (toast->text() == u"Copied"_qs) return true;
        return false;
    }));
    // The clipboard still holds the ID from the first double click, so finding the password there
    // proves that a second copy took place.
    doubleClick(home->passwordField());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
}

TEST_F(DesktopHomePageTest, ApproveByClickHidesTheOneTimePasswordAndItsRefresh) {
    auto home = startHome();
    // The option changes after the page is up, so this covers the page following a change and not
    // just its first state.
    awaitTask(core().mainSetOption(u"approve-mode"_qs, u"click"_qs));
    EXPECT_TRUE(eventually([home] { return home->passwordField()->text() == u"-"_qs; }));
    EXPECT_TRUE(eventually([this] { return !shown(child(u"refreshPassword"_qs)); }));
    // A known text goes in first: if the double click copied the dash, or anything else, this text
    // would be gone.
    QGuiApplication::clipboard()->setText(u"before"_qs);
    doubleClick(home->passwordField());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_qs);
}

TEST_F(DesktopHomePageTest, PublishesTheServiceFlagWhileItLivesAndFollowsTheOption) {
    auto home = startHome();
    auto& registry = context()->registry();
    // The flag is looked up under its name, as another part of the program would find it. The
    // pointer is not used after the page is deleted; the last check asks the registry instead.
    auto flag = registry.findOrNull<Observable<bool>>(u"stop-service"_qs);
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->value());
    awaitTask(core().mainSetOption(u"stop-service"_qs, u"Y"_qs));
    EXPECT_TRUE(eventually([flag] { return flag->value(); }));
    EXPECT_TRUE(home->isServiceStopped());
    delete home;
    EXPECT_FALSE(registry.isRegistered<Observable<bool>>(u"stop-service"_qs));
}

TEST_F(DesktopHomePageTest, TheErrorCardComesAndGoesWithTheCoresError) {
    auto home = startHome();
    auto cards = home->helpCards();
    // The install card is the starting point, so the change to the error card and back shows that
    // an error outranks the install card.
    EXPECT_EQ(cards->kind(), HomeHelpCards::Kind::install); // the stand-in runs uninstalled
    standin.setFlag("main_get_error", "The service cannot start");
    ASSERT_TRUE(eventually([cards] { return cards->kind() == HomeHelpCards::Kind::error; }));
    EXPECT_EQ(home->errorText(), u"The service cannot start"_qs);
    auto texts = cards->card()->findChildren<QLabel*>();
    // Exactly one label means the message is the card's whole text, with no title beside it.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->text(), u"The service cannot start"_qs);
    // Plain text keeps an error that happens to contain markup from being rendered as such.
    EXPECT_EQ(texts[0]->textFormat(), Qt::PlainText);
    standin.setFlag("main_get_error", "");
    EXPECT_TRUE(eventually([cards] { return cards->kind() == HomeHelpCards::Kind::install; }));
}

TEST_F(DesktopHomePageTest, HelpCardsShowTheFirstThatApplies) {
    // One situation and the card expected for it: the flags and update address to apply, then the
    // card's kind, its button and whether a changelog link is shown.
    struct Row {
        const char* name;
        Json flags;
        QString updateUrl;
        HomeHelpCards::Kind kind;
        QString button; // "" : no button
        bool changelog;
    };
    // An update address alone does not bring the new-version card: the "other link scheme" row has
    // the address without these flags and still expects the install card.
    const Json newVersion{{"main_uri_prefix_sync", "quorvane://"}, {"main_get_new_version", "1.6.0"}};
    // The flags are taken by value, so adding to them leaves newVersion as it was for the other
    // rows. A key present in both takes the value from the second argument.
    auto with = [](Json flags, const Json& more) {
        for (const auto& [key, value] : more.items()) flags[key] = value;
        return flags;
    };
    const Row rows[] = {
        {"not installed", Json::object(), {}, HomeHelpCards::Kind::install, u"Install"_qs, false},
        {"installed", Json{{"main_is_installed", true}}, {}, HomeHelpCards::Kind::none, {}, false},
        {"lower version", Json{{"main_is_installed", true}, {"main_is_installed_lower_version", true}}, {},
         HomeHelpCards::Kind::upgrade, u"Click to upgrade"_qs, false},
        {"installation disabled", Json{{"disable_installation", true}}, {}, HomeHelpCards::Kind::none, {}, false},
        {"new version, not installed", newVersion, u"https://example.com/u"_qs, HomeHelpCards::Kind::newVersion,
         u"Download"_qs, false},
        {"new version, installed", with(newVersion, {{"main_is_installed", true}}), u"https://example.com/u"_qs,
         HomeHelpCards::Kind::newVersion, u"Update"_qs, true},
        {"new version in a custom client", with(newVersion, {{"is_custom_client", true}}),
         u"https://example.com/u"_qs, HomeHelpCards::Kind::install, u"Install"_qs, false},
        {"other link scheme", Json::object(), u"https://example.com/u"_qs, HomeHelpCards::Kind::install,
         u"Install"_qs, false},
        {"incoming-only and installed", Json{{"is_incoming_only", true}, {"main_is_installed", true}}, {},
         HomeHelpCards::Kind::quit, {}, false},
    };
    // Each rebuild asks the core again, so one window serves every row.
    auto cards = startHomeAfterUpdateCheck()->helpCards();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [key, value] : row.flags.items()) standin.setFlag(key.c_str(), value);
        // Flags and address both have to be set before rebuild(), which is when the card is
        // chosen. Rows without an address set an empty one, which removes the address of an
        // earlier row or of the start.
        context()->stateGlobal().updateUrl.set(row.updateUrl);
        cards->rebuild();
        EXPECT_EQ(cards->kind(), row.kind);
        // A kind without a card leaves card() null, and a missing button reads as an empty string,
        // which matches rows that name no button.
        auto button = cards->card() ? cards->card()->findChild<FixedWidthButton*>() : nullptr;
        EXPECT_EQ(button ? button->text() : QString(), row.button);
        EXPECT_EQ(labelTexts(cards).contains(u"Changelog"_qs), row.changelog);
        if (row.kind == HomeHelpCards::Kind::newVersion) {
            EXPECT_TRUE(labelTexts(cards).contains(u"A new version of Kestrune is available (1.6.0)."_qs));
        }
        // Null takes the row's flags back. If main_is_installed stayed on from the "installed"
        // row, "new version, not installed" would offer Update instead of Download.
        for (const auto& [key, value] : row.flags.items()) standin.setFlag(key.c_str(), nullptr);
    }
}

TEST_F(DesktopHomePageTest, AClosedNewVersionCardStaysClosedAndHiddenCardsShowNothing) {
    standin.setFlag("main_uri_prefix_sync", "quorvane://");
    auto cards = startHomeAfterUpdateCheck()->helpCards();
    ASSERT_EQ(cards->kind(), HomeHelpCards::Kind::newVersion);
    // The error card does not replace a new-version card.
    standin.setFlag("main_get_error", "broken");
    // Waiting for the error text first matters: the kind would also be unchanged if the error had
    // simply not arrived yet.
    ASSERT_TRUE(eventually([cards] { return cards->errorText() == u"broken"_qs; }));
    EXPECT_EQ(cards->kind(), HomeHelpCards::Kind::newVersion);
    auto close = cards->findChild<QAbstractButton*>(u"cardClose"_qs);
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // The error was held back by the new-version card, so closing that card lets it through
    // without any new error from the core.
    ASSERT_TRUE(eventually([cards] { return cards->kind() == HomeHelpCards::Kind::error; }));
    EXPECT_TRUE(cards->isUpdateCardClosed());
    // A different address does not bring the closed card back.
    context()->stateGlobal().updateUrl.set(u"https://example.com/v2"_qs);
    EXPECT_EQ(cards->kind(), HomeHelpCards::Kind::error);

    // Hidden help cards: an empty box whatever applies.
    standin.setFlag("buildin_options", Json{{"hide-help-cards", "Y"}});
    cards->rebuild();
    // The kind still names the card that applies, although nothing is drawn for it. Code that
    // wants to know what is visible cannot rely on the kind alone.
    EXPECT_EQ(cards->kind(), HomeHelpCards::Kind::error);
    EXPECT_TRUE(labelTexts(cards).isEmpty());
    EXPECT_FALSE(cards->findChild<FixedWidthButton*>());
}

TEST_F(DesktopHomePageTest, TheInstallCardClosesTheSessionWindowsThenInstalls) {
    auto home = startHome();
    ASSERT_EQ(home->helpCards()->kind(), HomeHelpCards::Kind::install);
    awaitTask(connect(context(), nullptr, u"123456789"_qs));
    ASSERT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    const int session = host.subWindowIds().first();
    ASSERT_TRUE(eventually([this, session] { return host.window(session) && host.window(session)->isVisible(); }));
    // Earlier calls are dropped so that a main_goto_install found below must come from this click.
    standin.clearRecordedCalls();
    QTest::mouseClick(home->helpCards()->findChild<FixedWidthButton*>(), Qt::LeftButton);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("main_goto_install").empty(); }));
    // The window is looked at once the install call is known to have been made. It may be
    // destroyed or merely hidden by then; both count as closed.
    EXPECT_FALSE(host.window(session) && host.window(session)->isVisible());
}

TEST_F(DesktopHomePageTest, IncomingOnlyFitsTheWindowToTheLeftPaneOnTheHomeTab) {
    // Both flags shape the page while it is built, so they come before the start.
    standin.setFlag("is_incoming_only", true);
    standin.setFlag("main_is_installed", true);
    auto home = startHome();
    EXPECT_FALSE(home->connectionPage());
    EXPECT_FALSE(page<ConnectionPage>());
    EXPECT_FALSE(child(u"settingsButton"_qs));
    ASSERT_TRUE(home->statusLine());
    EXPECT_GE(child(u"homeLeftPane"_qs)->width(), 280);
    EXPECT_TRUE(shown(child(u"quitButton"_qs)));

    // Held by reference so that each poll of fitted reads the current measurement. The window has
    // to be 11 wider and 38 higher than the measured pane, for example 291 wide for a pane of 280.
    auto& measured = context()->stateGlobal().incomingOnlyHomeSize;
    const auto fitted = [this, &measured] {
        return measured.width() == 280 && manager->size() == QSizeF(measured + QSize(11, 38));
    };
    ASSERT_TRUE(eventually(fitted));
    EXPECT_FALSE(manager->isResizable());

    // Settings needs more room than the left pane, so opening it has to give the window its larger
    // size and make it resizable again.
    DesktopTabPage::onAddSetting(context());
    EXPECT_EQ(manager->size(), QSizeF(768, 600));
    EXPECT_TRUE(manager->isResizable());
    // Back on Home (the Settings tab closed, so the title bar needs no room for it).
    tabs().closeBy(u"Settings"_qs);
    tabs().jumpTo(0);
    EXPECT_TRUE(eventually(fitted));
    EXPECT_FALSE(manager->isResizable());
}

TEST_F(DesktopHomePageTest, OutgoingOnlyShowsNoBoardsAndOpensSettingsFromItsIcon) {
    standin.setFlag("is_outgoing_only", true);
    auto home = startHome();
    EXPECT_FALSE(child(u"idBoard"_qs));
    EXPECT_FALSE(child(u"passwordBoard"_qs));
    EXPECT_FALSE(child(u"yourDesktop"_qs));
    EXPECT_EQ(child<QLabel>(u"deskTip"_qs)->text(),
              u"This edition connects to other computers; they cannot connect to it."_qs);
    auto cards = home->helpCards();
    EXPECT_EQ(cards->kind(), HomeHelpCards::Kind::install);
    // The kind is still install, but the card is reduced to its button with no text around it.
    EXPECT_TRUE(labelTexts(cards).isEmpty());
    EXPECT_TRUE(cards->findChild<FixedWidthButton*>());
    ASSERT_TRUE(home->connectionPage());
    EXPECT_FALSE(home->connectionPage()->statusLine());

    auto settings = child<QAbstractButton>(u"outgoingOnlySettings"_qs);
    ASSERT_TRUE(shown(settings));
    settings->click();
    // The tab has to exist before its widget is fetched and cast below.
    ASSERT_GE(tabs().indexOf(u"Settings"_qs), 0);
    auto page = qobject_cast<DesktopSettingPage*>(tabs().widget(u"Settings"_qs));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->initialPage(), SettingsTabKey::general);
}

TEST_F(DesktopHomePageTest, SettingsOpenOnceFromEachButtonAndDisabledSettingsHideTheirButtons) {
    startHome();
    auto titleButton = child<QAbstractButton>(u"settingsButton"_qs);
    ASSERT_TRUE(titleButton);
    titleButton->click();
    // Home and Settings make two tabs. The second button has to select the existing Settings tab,
    // so the count stays at two and does not become three.
    EXPECT_EQ(tabs().length(), 2);
    EXPECT_EQ(tabs().state().selected, 1);
    tabs().jumpTo(0);
    child<QAbstractButton>(u"idBoardSettings"_qs)->click();
    EXPECT_EQ(tabs().length(), 2);
    EXPECT_EQ(tabs().state().selected, 1);
    // The password's edit button opens the security page; the tab stays the one it was.
    tabs().closeBy(u"Settings"_qs);
    child<QAbstractButton>(u"editPassword"_qs)->click();
    auto page = qobject_cast<DesktopSettingPage*>(tabs().widget(u"Settings"_qs));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->initialPage(), SettingsTabKey::safety);
}

TEST_F(DesktopHomePageTest, DisabledSettingsKeepOnlyTheIdBoardsSettingsButton) {
    standin.setFlag("is_disable_settings", true);
    startHome();
    EXPECT_FALSE(child(u"settingsButton"_qs));
    EXPECT_FALSE(child(u"editPassword"_qs));
    auto idSettings = child<QAbstractButton>(u"idBoardSettings"_qs);
    ASSERT_TRUE(shown(idSettings));
    idSettings->click();
    EXPECT_GE(tabs().indexOf(u"Settings"_qs), 0);
}

TEST_F(DesktopHomePageTest, AHomePageDestroyedDuringARefreshStopsQuietly) {
    auto home = startHome();
    // The task is kept and not awaited, so the page is deleted while its refresh may still be
    // waiting for the core.
    auto refresh = home->refresh();
    delete home;
    // Awaiting after the deletion lets the refresh run to its end with the page already gone; it
    // must neither hang nor register the flag again.
    awaitTask(std::move(refresh));
    EXPECT_FALSE(context()->registry().isRegistered<Observable<bool>>(u"stop-service"_qs));
}

} // namespace
