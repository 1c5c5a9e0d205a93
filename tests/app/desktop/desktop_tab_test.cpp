/*
 * Checks how tabs and windows live and close: the question before several tabs are closed, the
 * hiding of session windows, saved frames, window state, the tab bar and the page view. Session
 * windows run in the same process as the main window: each gets its own engine and context, and
 * its calls reach the main window's handler, which records them before answering. Many effects
 * arrive through the event loop, so the tests wait with `eventually` before reading them. The
 * tests of a single window build a DesktopTab on the main context and act on its controller or on
 * `manager`.
 */
#include "desktop/widgets/desktop_tab.h"

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/window_frame_save_debouncer.h"
#include "core_window.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/session_placeholder_screen.h"
#include "desktop/session_screen.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The main window on the stand-in core, whose session windows run the placeholder screens (with
// prevent-close on, as at start-up). The main window records the calls it answers.
class DesktopTabTest : public CoreWindowTest {
protected:
    DesktopTabTest() {
        // Both hooks are set in the constructor, before a test can create a window, so even the
        // first call from a session window is recorded.
        MultiWindowController::of(&engine)->setMethodHandler(
            [this](QString method, QVariant arguments, int from) -> QCoro::Task<QVariant> {
                // Recorded as the method, a space and the arguments as text, for example `hide
                // {"id":1}`. hiddenAndReported searches for exactly this form.
                mainCalls << method + u" "_qs + callArgumentText(arguments);
                return handleMainWindowCall(context, {}, method, arguments, from);
            });
        host.setAppMain([this](Engine* subEngine) {
            const auto controller = MultiWindowController::of(subEngine);
            const int id = controller->windowId();
            auto sub = new WindowContext(subEngine);
            // Entry argument 2 is the JSON text passed to createWindow. A missing argument would
            // give an empty string, on which parse throws. The window's own id is added here
            // because the caller learns it only when createWindow returns.
            auto params = Json::parse(subEngine->entryArguments().value(2).toStdString());
            params["windowId"] = id;
            sub->currentWindowId = id;
            // The type has to be set before the screen is created, since it is dereferenced there.
            sub->currentWindowType = windowTypeFromIndex(params.value("type", -1));
            sub->stateGlobal().windowId = id;
            initCore(sub, u"remote"_qs);
            auto layout = new QVBoxLayout(subEngine->view());
            layout->addWidget(createSessionScreen(sub, *sub->currentWindowType, params));
            // With prevent-close on, close() returns false and the window stays until the
            // application's own code hides it. The tests below expect that false even where the
            // window does go away.
            controller->window()->setPreventClose(true);
            controller->window()->show();
            // Inserted last, once the screen exists and the window is shown, so an id found in
            // `subContexts` means a window ready for use. openSessionWindow waits for this entry.
            subContexts.insert(id, sub);
            return 0;
        });
    }

    // A session window of `type` with the peer's tab, active in the main window; its id.
    int openSessionWindow(const QString& peerId, WindowType type = WindowType::RemoteDesktop) {
        const Json argument{{"type", windowTypeIndex(type)}, {"id", peerId.toStdString()}};
        const int id = host.createWindow(QString::fromStdString(argument.dump()));
        EXPECT_TRUE(eventually([this, id] { return subContexts.contains(id); }));
        // The window must be among the active ones before a test closes it. Otherwise the check in
        // hiddenAndReported that it has left them would hold from the start.
        awaitTask(context->multiWindowManager().registerActiveWindow(id));
        EXPECT_TRUE(connected(id));
        return id;
    }
    // The sessions of the window show their first image: their "Connecting..." dialogs are gone.
    bool connected(int id) {
        // One page without a session, or still waiting for its image, makes the check run again. A
        // window with no RemotePage passes the loop, and then only the dialog counts.
        return eventually([this, id] {
            for (auto* page : host.engine(id)->view()->findChildren<RemotePage*>())
                if (!page->hasSession() || page->ffi().ffiModel().waitingForFirstImage.value()) return false;
            return dialogIn(id) == nullptr;
        });
    }
    SessionPlaceholderScreen* screenOf(int id) {
        return host.engine(id)->view()->findChild<SessionPlaceholderScreen*>();
    }
    // The id must be that of a window already opened, as its context is used without a check.
    DesktopTabController& tabsOf(int id) { return subContexts[id]->registry().find<DesktopTabController>(); }
    // Opens a further tab in an existing window through the call its screen answers. It then waits
    // for the new session's image, so that a leftover connecting dialog is not taken for the one a
    // test expects next.
    void addPeer(int id, const QString& peerId) {
        const Json argument{{"id", peerId.toStdString()}};
        awaitTask(
            screenOf(id)->handleCall(u"new_remote_desktop"_qs, QString::fromStdString(argument.dump())));
        EXPECT_TRUE(connected(id));
    }
    CustomAlertDialog* dialogIn(int id) {
        // isHidden speaks of the mask itself, while isVisible would also be false when the window
        // around it is hidden. A dialog left open in a hidden window is therefore still found,
        // which matters where a test expects none after a close.
        for (auto mask : host.engine(id)->view()->findChildren<DialogMask*>())
            if (!mask->isHidden())
                if (auto dialog = qobject_cast<CustomAlertDialog*>(mask->content())) return dialog;
        return nullptr;
    }
    // The text must match exactly. The result is null when no action of the dialog is such a
    // button, and the callers click it without checking.
    static QPushButton* button(CustomAlertDialog* dialog, const QString& text) {
        for (auto action : dialog->actions())
            if (auto b = qobject_cast<QPushButton*>(action); b && b->text() == text) return b;
        return nullptr;
    }
    bool hiddenAndReported(int id) {
        // Three effects have to meet: the window is hidden, the main window got the call, and the
        // id has left the active windows. For id 3 the call must read `hide {"id":3}`. `mainCalls`
        // is not emptied between closes, so an earlier hide of the same window would count too.
        return eventually([this, id] {
            return !host.window(id)->isVisible() && mainCalls.contains(u"hide {\"id\":%1}"_qs.arg(id)) &&
                   !context->multiWindowManager().activeWindows().contains(id);
        });
    }
    QString localOption(const QString& key) { return core().mainGetLocalOption(key); }

    QStringList mainCalls;
};

} // namespace

TEST_F(DesktopTabTest, ClosingTheLastTabOfASessionWindowHidesItAndTellsTheMainWindow) {
    const int id = openSessionWindow(u"111"_qs);
    ASSERT_EQ(tabsOf(id).length(), 1);
    ASSERT_TRUE(host.window(id)->isVisible());

    // The common UI's close-connection closes the peer's tab.
    subContexts[id]->ui()->closeConnection(u"111"_qs);
    // The tab is gone as soon as the call returns, so this is read at once. The hiding and the
    // report come later and are waited for.
    EXPECT_EQ(tabsOf(id).length(), 0);
    EXPECT_TRUE(hiddenAndReported(id));
    EXPECT_NE(host.window(id), nullptr); // hidden, not destroyed
}

TEST_F(DesktopTabTest, ClosingASessionWindowWithSeveralTabsAsksFirst) {
    const int id = openSessionWindow(u"111"_qs);
    addPeer(id, u"222"_qs);
    ASSERT_EQ(screenOf(id)->peers(), (QStringList{u"111"_qs, u"222"_qs}));

    // Cancel keeps the window and its tabs and stores nothing.
    EXPECT_FALSE(host.window(id)->close());
    ASSERT_TRUE(eventually([this, id] { return dialogIn(id) != nullptr; }));
    button(dialogIn(id), u"Cancel"_qs)->click();
    ASSERT_TRUE(eventually([this, id] { return dialogIn(id) == nullptr; }));
    // That nothing happens cannot be waited for as a condition, so a fixed pause gives a wrong
    // hide the time to show up before the checks.
    QTest::qWait(100);
    EXPECT_TRUE(host.window(id)->isVisible());
    EXPECT_EQ(tabsOf(id).length(), 2);
    EXPECT_FALSE(mainCalls.join(u'\n').contains(u"hide"_qs));
    // An empty option still means that the question is asked, as the next close shows. The value
    // N, stored further down, turns it off.
    EXPECT_EQ(localOption(QString::fromLatin1(kConfirmClosingTabsOption)), u""_qs);

    // OK with the box cleared closes, and stops the question for later closes.
    EXPECT_FALSE(host.window(id)->close());
    ASSERT_TRUE(eventually([this, id] { return dialogIn(id) != nullptr; }));
    dialogIn(id)->findChild<QCheckBox*>(u"confirmClosingTabs"_qs)->setChecked(false);
    button(dialogIn(id), u"OK"_qs)->click();
    EXPECT_TRUE(hiddenAndReported(id));
    EXPECT_EQ(tabsOf(id).length(), 0);
    EXPECT_EQ(localOption(QString::fromLatin1(kConfirmClosingTabsOption)), u"N"_qs);

    // With the question off, a window with several tabs closes at once.
    const int second = openSessionWindow(u"333"_qs);
    addPeer(second, u"444"_qs);
    EXPECT_FALSE(host.window(second)->close());
    EXPECT_TRUE(hiddenAndReported(second));
    EXPECT_EQ(dialogIn(second), nullptr);
}

TEST_F(DesktopTabTest, ClosingTheWindowRightAfterANewTabKeepsItClosed) {
    // Without N stored, closing a window with two tabs would bring up the question instead of
    // hiding it.
    awaitTask(context->platformFFI().bind().mainSetLocalOption(
        QString::fromLatin1(kConfirmClosingTabsOption), u"N"_qs));
    const int id = openSessionWindow(u"111"_qs);
    // The new tab's window is framed and raised a moment later; the close comes first.
    const Json argument{{"id", "222"}};
    // Called directly and not through addPeer, which waits for the session's image and could let
    // the delayed raise pass before the close.
    awaitTask(screenOf(id)->handleCall(u"new_remote_desktop"_qs, QString::fromStdString(argument.dump())));
    EXPECT_FALSE(host.window(id)->close());
    ASSERT_TRUE(hiddenAndReported(id));
    // Past the raise: the window stays hidden and out of the main window's open ones.
    QTest::qWait(500);
    EXPECT_FALSE(host.window(id)->isVisible());
    EXPECT_FALSE(context->multiWindowManager().activeWindows().contains(id));
}

TEST_F(DesktopTabTest, CloseConfirmDialogStoresTheBoxOnlyOnOk) {
    struct Row {
        const char* name;
        bool customClient;
        std::optional<bool> ticked; // none: Cancel
        bool answer;
        QString stored;
    };
    // The option starts as `untouched`, so a value that was never written can be told from an
    // empty one. OK with the box ticked empties the option, but stores Y for a custom client;
    // Cancel leaves `untouched` in place.
    const Row rows[] = {
        {"OkTicked", false, true, true, u""_qs},
        {"OkTickedCustomClient", true, true, true, u"Y"_qs},
        {"OkCleared", false, false, true, u"N"_qs},
        {"Cancel", false, std::nullopt, false, u"untouched"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Engine windowEngine{{}};
        auto window = new WindowContext(&windowEngine);
        // Set before initCore, so the flag is in place when this row's core starts.
        standin.setFlag("is_custom_client", row.customClient);
        initCore(window);
        const auto key = QString::fromLatin1(kConfirmClosingTabsOption);
        awaitTask(window->platformFFI().bind().mainSetLocalOption(key, u"untouched"_qs));
        windowEngine.view()->resize(800, 600);
        windowEngine.view()->show();

        bool answered = false, answer = false;
        // The state is passed as parameters because the lambda is a temporary: captures would be
        // gone after the first suspension, while parameters live in the coroutine's frame. The two
        // references point to locals of this loop turn, so the coroutine has to finish within it.
        // `out` is written before `done`, so once `answered` is true the answer is valid.
        auto asking = [](WindowContext* w, bool& done, bool& out) -> QCoro::Task<> {
            out = co_await closeConfirmDialog(w);
            done = true;
        }(window, answered, answer);
        CustomAlertDialog* dialog = nullptr;
        ASSERT_TRUE(eventually([&] {
            const auto masks = windowEngine.view()->findChildren<DialogMask*>();
            // The cast gives null for a mask with other content, and the wait then goes on.
            dialog = masks.isEmpty() ? nullptr : qobject_cast<CustomAlertDialog*>(masks.last()->content());
            return dialog != nullptr;
        }));
        auto box = dialog->findChild<QCheckBox*>(u"confirmClosingTabs"_qs);
        // The box starts ticked while `untouched` is stored. The Cancel row thus closes a dialog
        // with a ticked box, and the unchanged option proves that the tick was not written.
        EXPECT_TRUE(box->isChecked());
        if (row.ticked) {
            box->setChecked(*row.ticked);
            button(dialog, u"OK"_qs)->click();
        } else {
            button(dialog, u"Cancel"_qs)->click();
        }
        ASSERT_TRUE(eventually([&answered] { return answered; }));
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(window->platformFFI().bind().mainGetLocalOption(key), row.stored);
    }
}

TEST_F(DesktopTabTest, MainWindowCloseSavesTheFrameAndHidesTheWindow) {
    DesktopTab tab(context, &registerDesktopTabController(context, DesktopTabType::main));
    manager->setPreventClose(true);
    manager->setFrame(QRect(120, 80, 900, 650));
    manager->show();
    // The main window is registered under id 0, so that its removal on close can be seen.
    awaitTask(context->multiWindowManager().registerActiveWindow(0));

    EXPECT_FALSE(manager->close());
    EXPECT_TRUE(eventually([this] { return !manager->isVisible(); }));
    EXPECT_FALSE(context->multiWindowManager().activeWindows().contains(0));
    EXPECT_NE(core().getLocalFrontendOption(u"wm_Main"_qs), u""_qs);
    const auto saved = nlohmann::json::parse(core().getLocalFrontendOption(u"wm_Main"_qs).toStdString());
    // The frame is stored as JSON, with its left edge under offsetWidth: QRect(120, 80, 900, 650)
    // gives a width of 900 and an offsetWidth of 120. A missing key reads as 0.0 and fails the
    // comparison instead of throwing.
    EXPECT_EQ(saved.value("width", 0.0), 900.0);
    EXPECT_EQ(saved.value("offsetWidth", 0.0), 120.0);
}

TEST_F(DesktopTabTest, MovingTheWindowSavesItsFrameAfterTheDebounce) {
    // Registered before the DesktopTab is built, so this debouncer is already there when the tab
    // is set up. Its 200 ms keep the wait below short.
    context->registry().put(
        std::make_unique<WindowFrameSaveDebouncer>(nullptr, std::chrono::milliseconds(200)), u"Main/"_qs,
        true);
    DesktopTab tab(context, &registerDesktopTabController(context, DesktopTabType::main));
    manager->show();
    manager->setFrame(QRect(300, 200, 800, 600));
    EXPECT_TRUE(eventually([this] {
        const auto text = core().getLocalFrontendOption(u"wm_Main"_qs).toStdString();
        // Until the first save the option may be empty. With exceptions turned off, parse then
        // returns a discarded value, is_object is false and the wait goes on. A save of the frame
        // from before the move does not end it either, since both 300 and 800 must match.
        const auto saved = nlohmann::json::parse(text, nullptr, false);
        return saved.is_object() && saved.value("offsetWidth", 0.0) == 300.0 &&
               saved.value("width", 0.0) == 800.0;
    }));
}

TEST_F(DesktopTabTest, WindowEventsKeepTheWindowState) {
    DesktopTab tab(context, &registerDesktopTabController(context, DesktopTabType::main));
    auto& state = context->stateGlobal();
    manager->show();
    manager->maximize();
    EXPECT_TRUE(eventually([&state] { return state.maximized().value(); }));
    manager->minimize();
    EXPECT_TRUE(eventually([&state] { return state.isMinimized; }));
    // Read without a wait: by the time the state says minimized, maximized must already be
    // cleared, so the two never hold together here.
    EXPECT_FALSE(state.maximized().value());
    manager->restore();
    EXPECT_TRUE(eventually([&state] { return !state.isMinimized; }));
}

TEST_F(DesktopTabTest, BarFollowsFullScreenAndTheCompatibleMode) {
    auto& controller = registerDesktopTabController(context, DesktopTabType::main);
    controller.add(TabInfo{.key = u"Home"_qs, .label = u"Home"_qs, .closable = false, .page = new QWidget});
    DesktopTab tab(context, &controller);
    EXPECT_TRUE(tab.isBarShown());
    EXPECT_TRUE(tab.bar()->items().isEmpty()); // the home tab alone shows no item

    context->stateGlobal().setFullscreen(true, false);
    EXPECT_FALSE(tab.isBarShown());
    context->stateGlobal().setFullscreen(false, false);
    EXPECT_TRUE(tab.isBarShown());

    // Under this build number the bar depends on the number of tabs: two tabs show it, and
    // removing index 1, which leaves Home alone, hides it. Before the number was set, Home alone
    // still had a bar.
    context->setWindowsBuildNumber(7601);
    controller.add(TabInfo{.key = u"Settings"_qs, .label = u"Settings"_qs, .page = new QWidget});
    EXPECT_TRUE(tab.isBarShown());
    EXPECT_EQ(tab.bar()->items().size(), 2);
    controller.remove(1);
    EXPECT_FALSE(tab.isBarShown());
}

TEST_F(DesktopTabTest, PagesSurviveAddingAndARemovedPageGoes) {
    auto& controller = registerDesktopTabController(context, DesktopTabType::remoteScreen);
    DesktopTab tab(context, &controller);
    // A QPointer turns null when its widget is deleted, which is how the test later tells the
    // removed page from the surviving ones.
    QPointer<QWidget> a = new QWidget, b = new QWidget, c = new QWidget;
    controller.add(TabInfo{.key = u"A"_qs, .page = a});
    controller.add(TabInfo{.key = u"B"_qs, .page = b});
    controller.add(TabInfo{.key = u"C"_qs, .page = c});
    EXPECT_EQ(tab.pageView()->count(), 3);
    EXPECT_TRUE(eventually([&tab, c] { return tab.pageView()->currentWidget() == c; }));

    controller.remove(1);
    // deleteLater only posts an event, and processEvents does not handle deferred deletes. Sending
    // them here makes the deletion happen before the pointers are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a && c);
    EXPECT_FALSE(b);
    EXPECT_EQ(tab.pageView()->count(), 2);
    EXPECT_EQ(tab.pageView()->widget(1), c);
    // B was left of the selection: C stays selected, now at index 1.
    EXPECT_TRUE(eventually([&controller] { return controller.pageController().page() == 1; }));
    EXPECT_EQ(tab.pageView()->currentWidget(), c);
}

// Only the shown page sizes the page view: the others are not asked (thousands of pages made
// every layout pass walk them all), and a large hidden page does not stretch the view.
TEST_F(DesktopTabTest, ThePageViewIsSizedByTheShownPageOnly) {
    auto& controller = registerDesktopTabController(context, DesktopTabType::remoteScreen);
    DesktopTab tab(context, &controller);
    auto* big = new QWidget;
    big->setMinimumSize(3000, 2000);
    auto* small = new QWidget;
    small->setMinimumSize(200, 100);
    controller.add(TabInfo{.key = u"big"_qs, .page = big});
    controller.add(TabInfo{.key = u"small"_qs, .page = small});
    ASSERT_TRUE(eventually([&tab, small] { return tab.pageView()->currentWidget() == small; }));
    // A plain QStackedWidget takes the largest minimum of all its pages, which would be 3000 here.
    // A smaller width shows that the hidden page is left out, and the tab around the view must not
    // bring it back.
    EXPECT_LT(tab.pageView()->minimumSizeHint().width(), 3000);
    EXPECT_FALSE(tab.pageView()->hasHeightForWidth());
    EXPECT_LT(tab.minimumSizeHint().width(), 3000);
}

TEST_F(DesktopTabTest, IsInHomePageFollowsTheSelection) {
    // With no controller registered yet the answer is false, not a failure.
    EXPECT_FALSE(isInHomePage(context));
    auto& controller = registerDesktopTabController(context, DesktopTabType::main);
    controller.add(TabInfo{.key = u"Home"_qs});
    // Adding a tab also selects it, so Home is current here and Settings is after the next add.
    EXPECT_TRUE(isInHomePage(context));
    controller.add(TabInfo{.key = u"Settings"_qs});
    EXPECT_FALSE(isInHomePage(context));
    controller.jumpToByKey(u"Home"_qs);
    EXPECT_TRUE(isInHomePage(context));
}

// A peer ID with spaces, semicolons and braces stays out of the style sheets: no parse warning, and
// the selected tab still paints its own background.
TEST_F(DesktopTabTest, AnIdWithStyleSheetSyntaxKeepsTheSelectedStyle) {
    QStringList warnings;
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture the list
    // and reaches it through this static pointer. The pointer outlives the local list and is
    // therefore set back to null below.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (sink) sink->append(text);
        });
    auto& controller = registerDesktopTabController(context, DesktopTabType::remoteScreen);
    DesktopTab tab(context, &controller);
    tab.resize(800, 400);
    tab.show();
    controller.add(TabInfo{.key = u"plain"_qs, .label = u"plain"_qs, .page = new QWidget});
    controller.add(TabInfo{.key = u"x y;rm {a}"_qs, .label = u"x y;rm {a}"_qs, .page = new QWidget});
    controller.jumpTo(1);
    QWidget* selected = nullptr;
    QWidget* other = nullptr;
    EXPECT_TRUE(eventually([&tab, &selected, &other] {
        // Both are cleared on each try, because the items may have been replaced since the last
        // one and an old pointer could refer to a deleted widget.
        selected = other = nullptr;
        for (auto* item : tab.findChildren<QWidget*>(u"tab"_qs))
            (item->property("selected").toBool() ? selected : other) = item;
        return selected && other && selected->property("tabKey") == u"x y;rm {a}"_qs;
    }));
    // Pixel (1, 1) lies near the corner, so the sample is meant to hit the tab's background and
    // not its label.
    const auto paint = [](QWidget* widget) { return widget->grab().toImage().pixelColor(1, 1); };
    const QColor selectedColour = paint(selected), otherColour = paint(other);
    // The previous handler is restored before `sink` is cleared and the list is checked, so
    // messages from the checks go their usual way.
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_NE(selectedColour, otherColour);
    for (const auto& warning : warnings)
        EXPECT_FALSE(warning.contains(u"parse"_qs, Qt::CaseInsensitive)) << warning.toStdString();
}

// A screen reader reads each tab as a page tab named by its whole label, the chosen one selected.
TEST_F(DesktopTabTest, TabsReadAsPageTabs) {
    auto& controller = registerDesktopTabController(context, DesktopTabType::remoteScreen);
    DesktopTab tab(context, &controller);
    tab.resize(800, 400);
    tab.show();
    controller.add(TabInfo{.key = u"1"_qs, .label = u"first"_qs, .page = new QWidget});
    controller.add(TabInfo{.key = u"2"_qs, .label = u"second"_qs, .page = new QWidget});
    controller.jumpTo(1);
    QStringList read;
    EXPECT_TRUE(eventually([&tab, &read] {
        read.clear();
        for (auto* item : tab.findChildren<QWidget*>(u"tab"_qs)) {
            auto* node = QAccessible::queryAccessibleInterface(item);
            if (node->role() != QAccessible::PageTab) continue;
            // Peer labels come wrapped in direction isolates, which a screen reader does not read.
            const QString name = node->text(QAccessible::Name).remove(QChar(0x2068)).remove(QChar(0x2069));
            // A star marks the selected tab, so one list comparison covers name and selection.
            // Tabs with another role were skipped above and would be missing from it.
            read << name + (node->state().selected ? u"*"_qs : QString());
        }
        // The order of findChildren need not be the order on screen. After sorting, "first" comes
        // before "second*" in any case.
        read.sort();
        return read == QStringList{u"first"_qs, u"second*"_qs};
    })) << read.join(u", "_qs).toStdString();
}

// A very long peer ID is cut in the window instead of widening it past its screen's work area.
TEST_F(DesktopTabTest, AVeryLongIdNeverWidensTheSessionWindow) {
    const int id = openSessionWindow(QString(10000, u'7'));
    auto* window = host.window(id);
    ASSERT_TRUE(window);
    // Lets the pending layout and resize events run, so the sizes below are those after the long
    // label was laid out.
    QCoreApplication::processEvents();
    // Both sizes are bounded: a layout whose minimum is wider than the window can push it wider
    // later, even if the frame still fits now.
    EXPECT_LE(window->widget()->minimumSizeHint().width(), 1920);
    EXPECT_LE(window->frame().width(), 1920);
}
