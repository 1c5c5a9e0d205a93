// The pages of the terminal, tunnel and file-transfer windows and the login dialog as a screen reader meets them against
// the stand-in: every control a user can reach has a name, and controls side by side share one height.
#include "accessibility_checks.h"
#include "await_task.h"
#include "common/widgets/login.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/file_manager_page.h"
#include "detach.h"
#include "models/model.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "engine.h"
#include "layout_checks.h"
#include "standin_control.h"
#include "standin_window.h"
#include "test_wait.h"
#include "window_context.h"

#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Describes one window to check: name becomes the suffix of the test's name, appType is handed to
// the core's start, and page builds the widget once show() has made the engine and context. Each
// case runs through both tests, and each run starts from a new engine.
struct Case {
    const char* name;
    const char* appType;
    std::function<QWidget*(WindowContext*, QWidget*)> page;
};

class SessionPagesAccessibilityTest : public testing::TestWithParam<Case> {
protected:
    // The case's page in a window of its own, after its first listing or prompt.
    QWidget* show() {
        const Case& row = GetParam();
        engine = std::make_unique<Engine>(QStringList{});
        auto* context = new WindowContext(engine.get());
        initStandinCore(context, QString::fromLatin1(row.appType));
        QWidget* view = engine->view();
        view->resize(1200, 700);
        auto* layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row.page(context, view));
        view->show();
        // A fixed wait, as the four pages have no common sign of being ready; it covers the
        // listing, the prompt and the login dialog, which arrive after the page is shown.
        QTest::qWait(800);
        return view;
    }
    std::unique_ptr<Engine> engine;
};

TEST_P(SessionPagesAccessibilityTest, EveryControlHasAnAccessibleName) {
    QWidget* view = show();
    // The offenders are joined into one text and compared with the empty one, so a failure prints
    // which controls lack a name.
    EXPECT_EQ(accessibility::unnamedControls(view).join(u'\n').toStdString(), "");
}

TEST_P(SessionPagesAccessibilityTest, ControlsSideBySideShareOneHeight) {
    QWidget* view = show();
    EXPECT_EQ(layout::rowsOfMixedHeights(view).join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SessionPagesAccessibilityTest,
    testing::Values(
        Case{"terminal", "terminal",
             [](WindowContext* context, QWidget* parent) -> QWidget* {
                 return new DesktopTerminalScreen(context, {{"id", "300000901"}}, parent);
             }},
        Case{"tunnels", "port forward",
             [](WindowContext* context, QWidget*) -> QWidget* {
                 // No parent is passed: adding the page to the layout in show() puts it under the
                 // view.
                 return new PortForwardPage(context, {.id = u"400000901"_qs});
             }},
        Case{"login", "main",
             [](WindowContext* context, QWidget* parent) -> QWidget* {
                 // Registered before the settings page is built and the dialog started, so that it
                 // is in place for both.
                 context->registry().put(std::make_unique<FFI>(context), {}, true);
                 auto* settings = new DesktopSettingPage(SettingsTabKey::account, parent);
                 // The dialog's task lasts as long as the dialog, so it is detached rather than
                 // awaited. The window goes in as a parameter, which the coroutine keeps for
                 // itself, and the dialog opens during the wait in show(), over the settings page.
                 detach([](QPointer<WindowContext> window) -> QCoro::Task<> { co_await loginDialog(window); }(context),
                        u"login: "_qs);
                 return settings;
             }},
        Case{"file_transfer", "file transfer",
             [](WindowContext* context, QWidget* parent) -> QWidget* {
                 return new FileManagerPage(context, {u"500000901"_qs, {}, false, false, {}}, parent);
             }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
