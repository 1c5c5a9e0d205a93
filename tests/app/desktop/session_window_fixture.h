#pragma once

// The main window of the real application module with its multi-window layer, against the stand-in:
// tests open session windows in it and find their pages.
#include "test_wait.h"
#include "await_task.h"
#include "deep_links.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/session_placeholder_screen.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/canvas_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_core.h"
#include "texture_registry.h"
#include "window_context.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

extern "C" int kestrune_app_main(Engine* engine);

class SessionWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<Engine>(QStringList{});
        manager = new MainWindowManager(&mainWidget, screens);
        engine->registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        engine->registerPlugin(QString::fromLatin1(DeepLinks::kPluginName), new DeepLinks(QString()));
        host.registerMainWindow(engine.get(), manager);
        // As the runner does: every window gets the pixel-buffer texture registry.
        engine->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
        host.setAppMain([](Engine* window) {
            window->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
            return kestrune_app_main(window);
        });
        auto layout = new QVBoxLayout(&mainWidget);
        layout->addWidget(engine->view());
        ASSERT_EQ(kestrune_app_main(engine.get()), 0);
    }

    // Lent frames are painted; textures only where a test asks for them.
    void useFrames() { awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
        u"use-texture-render"_qs, u"N"_qs)); }

    // A session window of `type` (1 remote desktop, 3 camera) for `peer`, sized for the checks.
    int openWindow(const QString& peer, int type = 1) {
        const int id = host.createWindow(QString::fromStdString(Json{{"type", type}, {"id", peer.toStdString()}}.dump()));
        EXPECT_TRUE(QTest::qWaitFor([this, id] { return host.window(id) && page(id); }, kTestWaitMs));
        host.window(id)->setFrame(QRect(0, 0, 1000, 700));
        host.window(id)->show();
        return id;
    }
    RemotePage* page(int windowId, const QString& peer = {}) const {
        for (auto* found : host.engine(windowId)->view()->findChildren<RemotePage*>())
            if (peer.isEmpty() || found->peerId() == peer) return found;
        return nullptr;
    }
    SessionPlaceholderScreen* screen(int windowId) const {
        return host.engine(windowId)->view()->findChild<SessionPlaceholderScreen*>();
    }
    QuorvaneImpl& bind(int windowId) const { return WindowContext::of(host.engine(windowId))->platformFFI().bind(); }

    static bool firstImage(RemotePage* shown) {
        return QTest::qWaitFor([shown] { return shown->hasSession() && shown->ffi().imageModel().hasImage(); },
                               kTestWaitMs);
    }
    static void setViewStyle(RemotePage* shown, const QString& style) {
        auto& ffi = shown->ffi();
        awaitTask(ffi.context()->platformFFI().bind().sessionSetViewStyle(ffi.sessionId(), style));
        awaitTask(ffi.canvasModel().updateViewStyle());
    }

    QvLogCapture log;
    StandinCore core;
    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    QWidget mainWidget;
    std::unique_ptr<Engine> engine;
    MultiWindowHost host{screens};
    MainWindowManager* manager = nullptr;
};
