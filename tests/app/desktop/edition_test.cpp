// Built twice: against the full edition's module and against the support edition's. Each row says
// what the main window shows or refuses in either edition.
#include "await_task.h"
#include "common/connect_action.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/images.h"
#include "common/widgets/toast.h"
#include "consts.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/account_settings.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/pages/network_settings.h"
#include "desktop/pages/support_home_page.h"
#include "models/desktop_tab_controller.h"
#include "edition.h"
#include "window_ui.h"
#include "common/support_texts.h"
#include "generated_bridge.h"
#include "image_checks.h"
#include "models/platform_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

namespace {

using Json = StandinControl::Json;

class EditionTest : public AppProcessTest {
protected:
    // A method that returns a value cannot use ASSERT, so a failed start is recorded and execution
    // goes on; a caller that uses the page has to check the pointer itself.
    DesktopHomePage* startHome() {
        start({});
        EXPECT_TRUE(mainWindowStarted());
        return page<DesktopHomePage>();
    }
    // Searches all descendants of the view and gives null when none has both this object name and
    // the type W.
    template <typename W = QWidget> W* child(const QString& name) { return engine->view()->findChild<W*>(name); }
    // Searches from the window and not from the view, so a toast parented outside the view is
    // found too. The text must match exactly, and any toast still present counts, also one from an
    // earlier step.
    bool toastShown(const QString& text) {
        return eventually([this, &text] {
            for (auto toast : engine->view()->window()->findChildren<Toast*>())
                if (toast->text() == text) return true;
            return false;
        });
    }
    // Switches to the page and waits until it is there, visible and built. The outcome of the wait
    // is dropped: after a timeout the last pointer found is returned, null when there was no page,
    // so callers assert it.
    template <typename Page> Page* openSettings(SettingsTabKey key) {
        DesktopSettingPage::switch2page(context(), key);
        Page* found = nullptr;
        (void)eventually([this, &found] {
            // Looked up again on each poll, since the page may not exist yet right after the
            // switch.
            found = engine->view()->findChild<Page*>();
            return found && found->isVisible() && found->buildCount() > 0;
        });
        return found;
    }
    // Takes the raw text of every label below the parent, with hidden labels and any markup
    // included.
    QStringList labelTexts(QWidget* parent) {
        QStringList texts;
        for (auto label : parent->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }
};

TEST_F(EditionTest, TheHomePageIsTheEditionsOwn) {
    auto* home = startHome();
    ASSERT_TRUE(home);
    const bool support = isSupportEdition();
    // Comparing two booleans also catches a widget that exists in the wrong edition: with support
    // true, the connection page and the help cards must be null and the support home must not.
    EXPECT_EQ(home->connectionPage() != nullptr, !support);
    EXPECT_EQ(home->supportHome() != nullptr, support);
    EXPECT_EQ(home->helpCards() != nullptr, !support);
    if (!support) return;
    auto* branded = home->supportHome();
    // The expected text goes through the same formatter as the page's, and the page fills its ID
    // in later, hence the wait that follows.
    const QString id = formatID(awaitTask(context()->core().mainGetMyId()));
    ASSERT_TRUE(eventually([branded, &id] { return branded->idText() == id; }));
    // Copy ID copies the ID as the page shows it.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(child(u"copyId"_qs), Qt::LeftButton);
    // The clipboard was emptied before the click, so a match can only come from this copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
    EXPECT_TRUE(toastShown(context()->ui()->tr(u"Copied"_qs))); // in the edition's language
    // The stand-in is not installed: the install button is offered, and leads to the installer.
    auto* install = child<QPushButton>(u"supportInstall"_qs);
    ASSERT_TRUE(install);
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_TRUE(eventually([this] { return !standin.callsOf("main_goto_install").empty(); }));
    EXPECT_FALSE(editionLogo().isNull());
    EXPECT_EQ(editionLogo().size(), QSize(600, 150));
    // The status row follows the service flag first, then the connection status.
    EXPECT_TRUE(eventually([branded] { return branded->statusText()->text() == u"Bereit für Fernwartung"_qs; }))
        << branded->statusText()->text().toStdString();
    // Only this option changes between the two waits, so the new text shows that the flag outranks
    // a connection status that was ready a moment ago.
    awaitTask(context()->core().mainSetOption(u"stop-service"_qs, u"Y"_qs));
    EXPECT_TRUE(eventually([branded] { return branded->statusText()->text() == u"Dienst ist nicht gestartet"_qs; }));
}

TEST_F(EditionTest, InstalledOrInstallationDisabledShowsNoInstallButton) {
    if (!isSupportEdition()) GTEST_SKIP() << "the full edition's install card is tested with its home page";
    startHome();
    struct Case {
        bool installed, disabled, offered;
    };
    // The button is offered only with both flags off; either flag alone is enough to remove it.
    for (const auto& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        standin.setFlag("main_is_installed", c.installed);
        standin.setFlag("disable_installation", c.disabled);
        // Each row builds its own page after setting the flags. The check follows without a wait,
        // so the constructor itself has to decide on the button.
        SupportHomePage branded(context(), nullptr);
        EXPECT_EQ(branded.findChild<QWidget*>(u"supportInstall"_qs) != nullptr, c.offered)
            << c.installed << " " << c.disabled;
    }
}

// Needs no fixture, because both functions under test are static: one reads the status JSON, the
// other turns the stop flag and the status into text and colour.
TEST(EditionStatusRow, TheServiceFlagWinsOverTheConnectionStatus) {
    struct Case {
        bool stopped;
        QString status;
        std::optional<SvcStatus> read;
        QString text;
        QColor colour;
    };
    // The first two rows share status_num 1 and both read as ready, yet the first shows the
    // stopped text because of its flag. A stopped service and status -1 share a colour and differ
    // in text.
    const Case cases[] = {
        {true, uR"({"status_num": 1})"_qs, SvcStatus::ready, u"Dienst ist nicht gestartet"_qs, QColor(0xE0, 0x4F, 0x5F)},
        {false, uR"({"status_num": 1})"_qs, SvcStatus::ready, u"Bereit für Fernwartung"_qs, QColor(0x16, 0xC6, 0x0C)},
        {false, uR"({"status_num": 0})"_qs, SvcStatus::connecting, u"Verbindung wird vorbereitet \u2026"_qs,
         QColor(0xFF, 0xA0, 0x00)},
        {false, uR"({"status_num": -1})"_qs, SvcStatus::notReady, u"Nicht bereit"_qs, QColor(0xE0, 0x4F, 0x5F)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupportHomePage::svcStatusFromConnectStatus(c.status), c.read) << c.status.toStdString();
        // Uses the expected status and not the parsed one, so a wrong parse fails above without an
        // empty optional being read here. Every row must therefore set read.
        const auto row = SupportHomePage::statusRow(c.stopped, *c.read);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.colour, c.colour) << c.text.toStdString();
    }
    // Empty text, a missing key, a number given as a string and an array must all give no status
    // at all, which keeps an unreadable answer apart from status_num -1.
    for (const auto* unreadable : {u"", u"{}", u"{\"status_num\": \"1\"}", u"[1]"})
        EXPECT_FALSE(SupportHomePage::svcStatusFromConnectStatus(QString::fromUtf16(unreadable)));
}

TEST_F(EditionTest, ConnectOpensASessionOnlyInTheFullEdition) {
    startHome();
    const bool support = isSupportEdition();
    for (const auto& options : {ConnectOptions{}, ConnectOptions{.isFileTransfer = true}, ConnectOptions{.isTerminal = true},
                                ConnectOptions{.isTcpTunneling = true}}) {
        awaitTask(connect(context(), nullptr, u"123456789"_qs, options));
        if (support) {
            EXPECT_TRUE(toastShown(QString::fromUtf16(kSupportOnlyNotice)));
        }
    }
    awaitTask(connect(context(), nullptr, QString(), {})); // any id, also none
    if (support) {
        // An absence cannot be waited for, so both checks come after every connect call has been
        // awaited: no relay lookup was made and no session window opened.
        EXPECT_TRUE(standin.callsOf("main_handle_relay_id").empty());
        EXPECT_TRUE(host.subWindowIds().isEmpty());
    } else {
        // One window is enough for the whole run of calls; how the sessions are spread over
        // windows is not checked.
        EXPECT_TRUE(eventually([this] { return !host.subWindowIds().isEmpty(); }));
    }
}

TEST_F(EditionTest, NetworkSettingsOfferTheServerEntryOnlyInTheFullEdition) {
    struct Case {
        const char* name;
        Json buildin;
        bool server, proxy, websocket;
    };
    const bool support = isSupportEdition();
    // The server button needs both the full edition and no hiding option, so the second row
    // expects false in either edition. Proxy and websocket depend on their options alone.
    const Case cases[] = {
        {"nothing hidden", Json::object(), !support, true, true},
        {"server settings hidden", Json{{"hide-server-settings", "Y"}}, false, true, true},
        {"proxy hidden", Json{{"hide-proxy-settings", "Y"}}, !support, false, true},
        {"proxy and websocket hidden", Json{{"hide-proxy-settings", "Y"}, {"hide-websocket-settings", "Y"}}, !support,
         false, false},
    };
    startHome();
    for (const auto& c : cases) {
        standin.setFlag("buildin_options", c.buildin);
        auto* network = openSettings<NetworkSettings>(SettingsTabKey::network);
        ASSERT_TRUE(network) << c.name;
        // From the second row on, the page may still show what it built under the previous flags.
        // Building it again now applies this row's options and lets the lookups below do without a
        // wait.
        network->buildNow();
        EXPECT_EQ(network->findChild<QWidget*>(u"serverSettingsButton"_qs) != nullptr, c.server) << c.name;
        EXPECT_EQ(network->findChild<QWidget*>(u"tile:allow-websocket"_qs) != nullptr, c.websocket) << c.name;
        // The proxy entry is recognised by its translated label, the other two by object name, so
        // a changed translation key has to be changed here as well.
        EXPECT_EQ(labelTexts(network).contains(context()->ui()->tr(u"Socks5/Http(s) Proxy"_qs)), c.proxy) << c.name;
    }
}

TEST_F(EditionTest, AboutAndInstallPageLeadToTheEditionsPages) {
    startHome();
    auto* about = openSettings<AboutSettings>(SettingsTabKey::about);
    ASSERT_TRUE(about);
    QWidget* card = nullptr;
    // The card is waited for on its own, as the page can count as built before the card is there.
    ASSERT_TRUE(eventually([about, &card] { return (card = about->findChild<QWidget*>(u"aboutCard"_qs)) != nullptr; }));
    const QStringList texts = labelTexts(card);
    const bool support = isSupportEdition();
    EXPECT_EQ(texts.contains(u"Über Kestrune"_qs), support);
    // The blue box: the copyright line, then the slogan in bold (the edition's own in the support edition).
    auto* box = card->findChild<QWidget*>(u"aboutSloganBox"_qs);
    ASSERT_TRUE(box);
    auto* copyright = box->findChild<QLabel*>(u"aboutCopyright"_qs);
    auto* slogan = box->findChild<QLabel*>(u"aboutSlogan"_qs);
    ASSERT_TRUE(copyright && slogan);
    // Start and end are checked separately, which leaves the year between them open.
    EXPECT_TRUE(copyright->text().startsWith(u"Copyright \u00A9 "_qs)) << copyright->text().toStdString();
    EXPECT_TRUE(copyright->text().endsWith(support ? u"Pellmarsh-Design"_qs : u"Kestrune"_qs));
    EXPECT_EQ(slogan->text(), support ? u"Kestrune \u2013 Remote Support von Pellmarsh-Design"_qs
                                      : u"Your computer within reach, wherever you are."_qs);
    EXPECT_TRUE(slogan->font().bold());
    // As plain text, a slogan containing markup characters would be drawn literally.
    EXPECT_EQ(slogan->textFormat(), Qt::PlainText);
    EXPECT_LT(box->layout()->indexOf(copyright), box->layout()->indexOf(slogan));
    auto* privacy = card->findChild<QLabel*>(u"aboutPrivacy"_qs);
    ASSERT_TRUE(privacy);
    // The label holds HTML, so the address is looked for in its escaped form, where an & reads
    // &amp;. The install page's tooltip below is compared unescaped.
    EXPECT_TRUE(privacy->text().contains(editionPrivacyUrl().toHtmlEscaped())) << privacy->text().toStdString();

    InstallPage install(context());
    auto* link = install.findChild<QLabel*>(u"licenseLink"_qs);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toolTip(), editionPrivacyUrl());
    EXPECT_EQ(editionPrivacyUrl().contains(u"pellmarsh"_qs), support);
}

// The support edition's Settings speak the German of its home page: no shown text is an English
// original of its own table. Run against the full edition, the same walk finds every English text
// of the Settings in that table, so that the support edition has no English left either.
TEST_F(EditionTest, TheSettingsSpeakTheLanguageOfTheHomePage) {
    startHome();
    engine->view()->resize(1100, 760);
    const auto& table = supportGermanTexts();
    // Asks the native translation directly instead of going through ui()->tr(), so it yields the
    // full edition's text in the support build too.
    const auto english = [this](const QString& key) {
        return context()->platformFFI().bind().translate(key, PlatformFFI::localeName());
    };
    QSet<QString> originals; // what the full edition shows for an entry of the table
    // Entries whose German equals the key or the native translation are left out, since such a
    // text is correct in both languages and would be reported wrongly. Otherwise both the key and
    // its translation count as English.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (english(it.key()) != it.value() && it.key() != it.value()) originals << english(it.key()) << it.key();
    QSet<QString> known; // every English text the table has a German for, and the German itself
    // Leaves nothing out, unlike the set above: in the full edition a text is covered even where
    // its German reads the same.
    for (auto it = table.cbegin(); it != table.cend(); ++it) known << english(it.key()) << it.key() << it.value();
    // Numbers, versions, IDs, fingerprints, paths, codec names and the copyright are the same in every
    // language; the names of the product and its maker are left out of a text before it is looked up.
    static const QRegularExpression neutral(
        u"^([^A-Za-z]*|[0-9a-fA-F :.\u2013-]*|[A-Z0-9]+|/.*|Copyright \u00A9 [0-9]+)$"_qs);
    static const QRegularExpression productNames(u"\\b(Kestrune|Pellmarsh-Design)\\b"_qs);
    const bool support = isSupportEdition();
    // Returns the offending texts of the widgets shown under root. The support edition reports a
    // piece known to be an English original; the full edition reports a piece the table does not
    // know.
    const auto faults = [&](QWidget* root) {
        QStringList found;
        const auto check = [&](QString text) {
            // Tags left in the text would keep it from matching any entry, and an English text
            // would then pass unnoticed in the support edition.
            if (Qt::mightBeRichText(text)) text = QTextDocumentFragment::fromHtml(text).toPlainText();
            // Splits a label from its value: "Version: 1.2" gives "Version", which is looked up,
            // and "1.2", which is neutral.
            for (QString piece : text.split(u": "_qs)) {
                piece = piece.remove(productNames).trimmed();
                if (piece.endsWith(u':')) piece.chop(1); // a label before its value
                if (piece.isEmpty() || neutral.match(piece).hasMatch()) continue;
                if (support ? originals.contains(piece) : !known.contains(piece)) found << piece;
            }
        };
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            // Skips what is hidden within the tab, such as pages other than the current one; the
            // loop below therefore visits the pages one by one.
            if (!widget->isVisibleTo(root)) continue;
            // What a line edit contains is data and not a translated text, so only its placeholder
            // is checked.
            if (auto label = qobject_cast<QLabel*>(widget)) check(label->text());
            else if (auto button = qobject_cast<QAbstractButton*>(widget)) check(button->text());
            else if (auto edit = qobject_cast<QLineEdit*>(widget)) check(edit->placeholderText());
        }
        found.removeDuplicates();
        return found;
    };
    DesktopSettingPage::switch2page(context(), SettingsTabKey::general);
    DesktopSettingPage* tab = nullptr;
    // The cast gives null for a missing widget or one of another type, which keeps the wait going
    // until the settings tab is registered.
    ASSERT_TRUE(eventually([this, &tab] {
        tab = qobject_cast<DesktopSettingPage*>(
            context()->registry().find<DesktopTabController>().widget(u"Settings"_qs));
        return tab != nullptr;
    }));
    for (const auto key : DesktopSettingPage::tabKeys(context())) {
        DesktopSettingPage::switch2page(context(), key);
        ASSERT_TRUE(eventually([tab, key] { return tab->pageOf(key) && tab->pageOf(key)->isVisible(); }));
        if (key == SettingsTabKey::about) {
            ASSERT_TRUE(eventually([tab, key] { return tab->pageOf(key)->findChild<QWidget*>(u"aboutCard"_qs); }));
        }
        // That no wrong text turns up is no condition to poll for, so texts arriving after the
        // page is shown get a fixed time to appear.
        QTest::qWait(200);
        // Comparing the joined texts with an empty string makes a failure print the offending
        // texts themselves.
        EXPECT_EQ(faults(tab).join(u'\n').toStdString(), "") << "settings page " << int(key);
    }
    // The page names of the tab's column.
    QStringList pageNames;
    for (auto* entry : tab->findChildren<QWidget*>())
        if (entry->objectName().startsWith(u"settingsEntry:"_qs)) pageNames << entry->accessibleName();
    // The same German names must be present in the support edition and absent in the full one.
    for (const char* text : {"Allgemein", "Sicherheit", "Netzwerk", "Anzeige"})
        EXPECT_EQ(pageNames.contains(QString::fromUtf8(text)), support) << text;
}

TEST_F(EditionTest, TheSupportEditionCarriesItsIconInside) {
    const QPixmap icon = appIconPixmap(30);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(30, 30));
    EXPECT_EQ(editionAppIcon().isNull(), !isSupportEdition());
    if (isSupportEdition()) {
        EXPECT_EQ(editionAppIcon().size(), QSize(1261, 1247));
    }
}

// The sizes stored pre-scaled must stay the picture of the full icon (made again when it changes);
// any other size is scaled from the full icon.
TEST_F(EditionTest, TheSupportEditionsStoredIconSizesMatchItsFullIcon) {
    if (!isSupportEdition()) GTEST_SKIP() << "the full edition's stored sizes are tested with its images";
    // 16 and 30 come first; 24 has no stored picture, as the last check confirms, so it takes the
    // scaling path.
    for (const int size : {16, 30, 24}) {
        const QImage shown = appIconPixmap(size).toImage();
        ASSERT_EQ(shown.size(), QSize(size, size));
        // The full icon is 1261 by 1247, not quite square, so the ratio is ignored to get exactly
        // the square size asserted above.
        const int worst = largestChannelDifference(
            shown, editionAppIcon().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // A difference of up to 2 per channel lets rounding pass, but not a stored picture made
        // from another icon.
        EXPECT_LE(worst, 2) << size;
    }
    EXPECT_TRUE(editionFittedAppIcon(24).isNull());
}

} // namespace
