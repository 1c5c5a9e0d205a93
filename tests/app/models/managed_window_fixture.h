#pragma once

// One window hosted by its main-window manager on fixed screens, with the real stand-in core opened
// for it and its window-wide session object.
#include "main_window_manager.h"
#include "models/model.h"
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
