#pragma once

// A main window as the runner builds it (main-window manager and multi-window host on its engine,
// fixed screens), with its WindowContext started on the real stand-in core. Session windows created
// through `host` get a context of their own that answers "get_remote_list" and "set_fullscreen".
#include "await_task.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "standin_control.h"
#include "standin_window.h"
#include "window_context.h"

#include <QMap>
#include <QTest>

#include <gtest/gtest.h>

class CoreWindowTest : public ::testing::Test {
protected:
    using Json = StandinControl::Json;

    CoreWindowTest() {
        manager = new MainWindowManager(&mainWidget, screens);
        engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        host.registerMainWindow(&engine, manager);
        context = new WindowContext(&engine);
        context->currentWindowType = WindowType::Main;
        host.setAppMain([this](Engine* subEngine) {
            const int id = MultiWindowController::of(subEngine)->windowId();
            auto sub = new WindowContext(subEngine);
            sub->currentWindowId = id;
            sub->stateGlobal().windowId = id;
            subContexts.insert(id, sub);
            MultiWindowController::of(subEngine)->setMethodHandler(
                [this, sub, id](QString method, QVariant arguments, int) -> QCoro::Task<QVariant> {
                    if (method == u"get_remote_list"_qs) co_return remoteLists.value(id);
                    if (method == u"set_fullscreen"_qs)
                        sub->stateGlobal().setFullscreen(arguments.toString() == u"true"_qs);
                    co_return QVariant();
                });
            return 0;
        });
    }

    void SetUp() override {
        initCore(context);
        standin.clearRecordedCalls();
    }
    // Flags outlive a test inside one process; the ones these tests set are put back.
    void TearDown() override {
        for (const char* flag :
             {"is_custom_client", "is_incoming_only", "is_outgoing_only", "fixed_options", "buildin_options",
              "common", "main_current_is_wayland", "displays", "printers", "app_name"})
            standin.setFlag(flag, nullptr);
        if (context->platformFFI().hasBind())
            core().mainSetEnv(u"DISABLE_QUORVANE_RESTORE_WINDOW_POSITION"_qs, QString());
    }

    static void initCore(WindowContext* windowContext, const QString& appType = u"main"_qs) {
        initStandinCore(windowContext, appType);
    }

    // A started session window; its id.
    int createSessionWindow() {
        const int id = host.createWindow(u"{}"_qs);
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return subContexts.contains(id); }, 10000));
        return id;
    }

    QuorvaneImpl& core() { return context->platformFFI().bind(); }

    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
                          {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 984), 1.0}});
    QWidget mainWidget;
    Engine engine{{}};
    MainWindowManager* manager; // owned by the engine
    MultiWindowHost host{screens};
    WindowContext* context;
    QMap<int, WindowContext*> subContexts;
    QMap<int, QString> remoteLists; // the peers each session window answers
    StandinControl standin;
};
