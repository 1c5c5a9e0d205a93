// The theme mode through the real stand-in core: the stored preference, the switch and the windows
// that follow it.
#include "await_task.h"
#include "common/my_theme.h"
#include "engine.h"
#include "models/platform_model.h"
#include "native/platform_brightness.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_window.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Json = StandinControl::Json;

// A window with its core open, as the entry point leaves it.
struct Window {
    // The type is set before the core opens, and changeDarkMode later acts on it: the main window
    // stores and announces a change, other windows only switch.
    Window(DesktopType type, const QString& appType) : context(new WindowContext(engine.get())) {
        context->currentDesktopType = type;
        initStandinCore(context, appType);
    }
    QuorvaneImpl& core() const { return context->platformFFI().bind(); }
    QString storedTheme() const { return core().mainGetLocalOption(u"theme"_qs); }

    // Declared before context, because members are initialised in this order and the context is
    // built from the engine.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(QStringList{});
    WindowContext* context;
};

// Sets the application palette the platform reports, and restores it afterwards.
class PlatformPalette {
public:
    // The palette belongs to the whole application. A test that calls setDark holds one of these
    // objects, so its change ends with the test.
    PlatformPalette() : _original(QApplication::palette()) {}
    ~PlatformPalette() { QApplication::setPalette(_original); }
    static void setDark(bool dark) {
        QPalette palette;
        // The platform's brightness is read from these colours: a dark window under white text, or
        // a light one under black.
        palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xEF, 0xEF, 0xEF));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        QApplication::setPalette(palette);
    }

private:
    QPalette _original;
};

class ThemeModeTest : public ::testing::Test {
protected:
    // One test switches this flag on; clearing it here keeps later tests from running as a custom
    // client.
    void TearDown() override { standin.setFlag("is_custom_client", nullptr); }
    StandinControl standin;
};

TEST_F(ThemeModeTest, TheStoredOptionReadsAsAPreference) {
    Window main(DesktopType::main, u"main"_qs);
    struct Case {
        QString stored;
        ThemeMode preference;
    };
    // The match is exact: "Dark" with a capital is unknown and falls back to system, just as empty
    // text does.
    for (const auto& c : {Case{u"light"_qs, ThemeMode::light}, Case{u"dark"_qs, ThemeMode::dark},
                          Case{u"system"_qs, ThemeMode::system}, Case{u""_qs, ThemeMode::system},
                          Case{u"Dark"_qs, ThemeMode::system}}) {
        // Written straight to the core, past changeDarkMode, so that only the reading is tested.
        awaitTask(main.core().mainSetLocalOption(u"theme"_qs, c.stored));
        EXPECT_EQ(MyTheme::getThemeModePreference(main.context), c.preference) << c.stored.toStdString();
    }
    // Before the core is open there is no preference yet.
    Engine engine{{}};
    EXPECT_EQ(MyTheme::getThemeModePreference(new WindowContext(&engine)), ThemeMode::system);
}

TEST_F(ThemeModeTest, TheMainWindowStoresThePreferenceAndTellsTheCore) {
    Window main(DesktopType::main, u"main"_qs);
    struct Case {
        ThemeMode mode;
        bool customClient;
        QString stored;
        std::string sent;
    };
    // System mode is stored as empty text in an ordinary client and as "system" in a custom one,
    // but the core is told "system" in both cases.
    for (const auto& c : {Case{ThemeMode::dark, false, u"dark"_qs, "dark"},
                          Case{ThemeMode::light, false, u"light"_qs, "light"},
                          Case{ThemeMode::system, false, u""_qs, "system"},
                          Case{ThemeMode::system, true, u"system"_qs, "system"}}) {
        standin.setFlag("is_custom_client", c.customClient);
        awaitTask(MyTheme::changeDarkMode(main.context, c.mode));
        EXPECT_EQ(main.context->themeMode().value(), c.mode);
        EXPECT_EQ(main.storedTheme(), c.stored);
        // Both stored forms of system mode have to read back as the same preference.
        EXPECT_EQ(MyTheme::getThemeModePreference(main.context), c.mode);
        EXPECT_EQ(standin.callsOf("main_change_theme").back(), Json::array({c.sent}));
    }
    // One announcement for each of the four changes, none doubled.
    EXPECT_EQ(standin.callsOf("main_change_theme").size(), 4u);
}

TEST_F(ThemeModeTest, TheMainWindowRedrawsInTheNewMode) {
    Window main(DesktopType::main, u"main"_qs);
    QWidget* root = main.context->globalKey();
    auto layout = new QVBoxLayout(root);
    layout->addWidget(new QLabel(u"page"_qs));
    root->show(); // a polished window's style sheet restores the palette it first saw
    awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::dark));
    EXPECT_TRUE(main.context->ui()->isDark());
    // The value is alpha, red, green, blue, so the leading FF means fully opaque.
    EXPECT_EQ(root->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    EXPECT_EQ(root->styleSheet(), MyTheme::styleSheet(Brightness::dark));
    awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::light));
    EXPECT_EQ(root->palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    // Going back to dark shows that the second switch did not leave the root stuck with an earlier
    // palette.
    awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::dark));
    EXPECT_EQ(root->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
}

TEST_F(ThemeModeTest, AFailingCoreCallKeepsTheSwitchAndReachesTheCaller) {
    Window main(DesktopType::main, u"main"_qs);
    // Only the announcement fails. It comes after the switch and the storing, so both stay in
    // effect although the caller gets the exception.
    standin.failNext("main_change_theme", "refused");
    EXPECT_ANY_THROW(awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::dark)));
    EXPECT_TRUE(main.context->ui()->isDark());
    EXPECT_EQ(main.storedTheme(), u"dark"_qs);
}

TEST_F(ThemeModeTest, OtherWindowsOnlySwitchTheirMode) {
    Window remote(DesktopType::remote, u"remote"_qs);
    // Drops what opening the window may have recorded, so the empty lists below speak for
    // changeDarkMode alone.
    standin.clearRecordedCalls();
    awaitTask(MyTheme::changeDarkMode(remote.context, ThemeMode::dark));
    EXPECT_TRUE(remote.context->ui()->isDark());
    EXPECT_TRUE(standin.callsOf("main_set_local_option").empty());
    EXPECT_TRUE(standin.callsOf("main_change_theme").empty());
    // Read from the core as well: the preference is still unset, not merely unrecorded.
    EXPECT_EQ(remote.storedTheme(), QString());
}

TEST_F(ThemeModeTest, ASessionWindowFollowsTheMainWindowThroughTheThemeEvent) {
    Window main(DesktopType::main, u"main"_qs);
    Window remote(DesktopType::remote, u"remote"_qs);
    WindowContext* remoteContext = remote.context;
    // Connects the core's theme event to the session window, the way by which a change made in the
    // main window reaches it.
    remote.context->platformFFI().registerEventHandler(
        u"theme"_qs, u"theme"_qs, [remoteContext](GlobalEvent event) {
            return MyTheme::onThemeEvent(remoteContext, std::move(event));
        });
    // The main window listens to the same event, to show that its own change does not come back to
    // it.
    bool mainHeardIt = false;
    main.context->platformFFI().registerEventHandler(u"theme"_qs, u"theme"_qs,
                                                     [&mainHeardIt](GlobalEvent) -> QCoro::Task<> {
                                                         mainHeardIt = true;
                                                         co_return;
                                                     });
    standin.clearRecordedCalls();

    awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::dark));
    // The event arrives some time after changeDarkMode has finished, so the test keeps the event
    // loop running until the mode changes, for at most ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([remoteContext] { return remoteContext->ui()->isDark(); }, 10000));
    EXPECT_EQ(remoteContext->themeMode().value(), ThemeMode::dark);

    awaitTask(MyTheme::changeDarkMode(main.context, ThemeMode::light));
    EXPECT_TRUE(QTest::qWaitFor([remoteContext] { return !remoteContext->ui()->isDark(); }, 10000));
    // Checked after two full round trips, when an event for the main window would have had time to
    // arrive.
    EXPECT_FALSE(mainHeardIt);
    // The session window does not store the preference a second time.
    EXPECT_EQ(standin.callsOf("main_set_local_option").size(), 2u);
}

TEST_F(ThemeModeTest, ThemeEventValues) {
    Engine engine{{}};
    auto context = new WindowContext(&engine);
    context->currentDesktopType = DesktopType::remote;
    struct Case {
        Json event;
        ThemeMode expected;
    };
    // The rows run in order on one context and build on each other. The second and third expect
    // dark only because the first one set it, and the row before the last puts light back so that
    // the fall to system is a visible change.
    const Case cases[] = {
        {{{"name", "theme"}, {"dark", "dark"}}, ThemeMode::dark},
        {{{"name", "theme"}}, ThemeMode::dark}, // no "dark": nothing changes
        {{{"name", "theme"}, {"dark", nullptr}}, ThemeMode::dark},
        {{{"name", "theme"}, {"dark", "light"}}, ThemeMode::light},
        {{{"name", "theme"}, {"dark", "system"}}, ThemeMode::system},
        {{{"name", "theme"}, {"dark", "light"}}, ThemeMode::light},
        {{{"name", "theme"}, {"dark", true}}, ThemeMode::system}, // any other value: system
    };
    for (const auto& c : cases) {
        awaitTask(MyTheme::onThemeEvent(context, c.event));
        EXPECT_EQ(context->themeMode().value(), c.expected) << c.event.dump();
    }
}

TEST_F(ThemeModeTest, SystemModeFollowsThePlatformBrightness) {
    PlatformPalette platform;
    PlatformPalette::setDark(false);
    Engine engine{{}};
    auto system = new WindowContext(&engine);
    // A second window with a fixed mode serves as the control: the same palette change must leave
    // it alone.
    Engine fixedEngine{{}};
    auto fixed = new WindowContext(&fixedEngine);
    fixed->themeMode().set(ThemeMode::light);
    EXPECT_FALSE(system->ui()->isDark());

    // Nothing is awaited here: the window has to follow as soon as the application palette is set.
    PlatformPalette::setDark(true);
    EXPECT_EQ(readPlatformBrightness(), Brightness::dark);
    EXPECT_EQ(system->ui()->platformBrightness().value(), Brightness::dark);
    EXPECT_TRUE(system->ui()->isDark());
    EXPECT_EQ(engine.view()->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    EXPECT_FALSE(fixed->ui()->isDark());

    PlatformPalette::setDark(false);
    // The way back counts too, so the window keeps following after the first change.
    EXPECT_FALSE(system->ui()->isDark());
}

TEST_F(ThemeModeTest, CurrentThemeModeResolvesSystemByThePlatform) {
    PlatformPalette platform;
    Window main(DesktopType::main, u"main"_qs);
    PlatformPalette::setDark(true);
    // Nothing is stored yet, so the preference is system and the platform decides. The answer is
    // dark or light, not system.
    EXPECT_EQ(MyTheme::currentThemeMode(main.context), ThemeMode::dark);
    PlatformPalette::setDark(false);
    EXPECT_EQ(MyTheme::currentThemeMode(main.context), ThemeMode::light);
    // The platform is light at this point, so a dark answer can only come from the stored option.
    awaitTask(main.core().mainSetLocalOption(u"theme"_qs, u"dark"_qs));
    EXPECT_EQ(MyTheme::currentThemeMode(main.context), ThemeMode::dark);
}

TEST_F(ThemeModeTest, TheMainWindowPassesAPlatformBrightnessChangeOnWhileFollowingTheSystem) {
    PlatformPalette platform;
    PlatformPalette::setDark(false);
    Window main(DesktopType::main, u"main"_qs);
    // The mode becomes a plain light instead of system, which is why the palette change below does
    // not turn the window by itself.
    main.context->themeMode().set(MyTheme::currentThemeMode(main.context)); // as a window starts
    standin.clearRecordedCalls();

    PlatformPalette::setDark(true);
    EXPECT_FALSE(main.context->ui()->isDark()); // started light: waits for the main window's answer
    // This call reads the stored preference, finds system, and turns the platform's brightness
    // into a mode for this window and for the core.
    awaitTask(MyTheme::onPlatformBrightnessChanged(main.context));
    EXPECT_EQ(main.context->themeMode().value(), ThemeMode::dark);
    EXPECT_TRUE(main.context->ui()->isDark());
    // The core gets the resolved "dark", not "system", and gets it once.
    EXPECT_EQ(standin.callsOf("main_change_theme"), Json::array({Json::array({"dark"})}));
    EXPECT_TRUE(standin.callsOf("main_set_local_option").empty()); // the preference stays system

    // A fixed preference ignores the platform.
    awaitTask(main.core().mainSetLocalOption(u"theme"_qs, u"dark"_qs));
    PlatformPalette::setDark(false);
    awaitTask(MyTheme::onPlatformBrightnessChanged(main.context));
    EXPECT_EQ(main.context->themeMode().value(), ThemeMode::dark);
    // Still the one call from before: with a fixed preference nothing is announced.
    EXPECT_EQ(standin.callsOf("main_change_theme").size(), 1u);
}

TEST_F(ThemeModeTest, UpdateSystemWindowThemeRestoresTheWindowsTheme) {
    Engine engine{{}};
    auto context = new WindowContext(&engine);
    context->themeMode().set(ThemeMode::dark);
    // Removes the style sheet while the mode stays dark, so that the call below has something to
    // restore.
    engine.view()->setStyleSheet(QString());
    awaitTask(updateSystemWindowTheme(context));
    EXPECT_EQ(engine.view()->styleSheet(), MyTheme::styleSheet(Brightness::dark));
}

} // namespace
