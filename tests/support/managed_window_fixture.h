#pragma once

// One window hosted by its main-window manager on fixed screens, with the real stand-in core opened
// for it and its window-wide session object.
#include "await_task.h"
#include "desktop/cm_window.h"
#include "main_window_manager.h"
#include "models/cm_constants.h"
#include "models/model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "standin_control.h"
#include "standin_window.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

class ManagedWindowTest : public ::testing::Test {
protected:
    ManagedWindowTest() {
        manager = new MainWindowManager(&mainWidget, screens);
        engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        (new QVBoxLayout(&mainWidget))->addWidget(engine.view());
        context = new WindowContext(&engine);
    }

    // Opens the core for a window of `appType` and builds the window-wide session object.
    FFI& openWindow(const QString& appType) {
        if (appType == QLatin1String("cm")) context->currentDesktopType = DesktopType::cm;
        initStandinCore(context, appType);
        ffi = &context->registry().put(std::make_unique<FFI>(context), {}, true);
        return *ffi;
    }

    // The connection manager shown by its start-up step, its session object taking the window's
    // events. Its reload of the client list runs every `poll`: by default not within a test, where
    // the list changes by the events alone and a reload would rebuild what the test looks at.
    ServerModel& startCmService(std::chrono::milliseconds poll = std::chrono::hours(1)) {
        auto& model = openWindow(QStringLiteral("cm")).serverModel();
        CmTimings timings;
        timings.serverPoll = poll;
        model.setTimings(timings);
        awaitTask(showCmWindow(context, true));
        awaitTask(model.startService());
        return model;
    }

    QvLogCapture log;
    StandinControl standin;
    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    QWidget mainWidget;
    Engine engine{{}};
    MainWindowManager* manager;
    WindowContext* context;
    FFI* ffi = nullptr;
};
