#pragma once

// One process as the runner hosts it: the main engine in its window with the window manager, the
// multi-window layer and the link source, the real application module and the stand-in core.
#include "deep_links.h"
#include "desktop/pages/desktop_tab_page.h"
#include "engine.h"
#include "gpu_texture_renderer.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_control.h"
#include "test_wait.h"
#include "texture_registry.h"
#include "window_context.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

extern "C" int kestrune_app_main(Engine* engine);

class AppProcessTest : public ::testing::Test {
protected:
    enum class Textures { none, registered };

    // `Textures::registered`: as the runner does, every window gets the pixel-buffer texture registry
    // and the GPU texture renderer.
    void start(const QStringList& arguments, const QString& initialLink = {}, Textures textures = Textures::none) {
        engine = std::make_unique<Engine>(arguments);
        manager = new MainWindowManager(&mainWidget, screens);
        engine->registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        links = new DeepLinks(initialLink);
        engine->registerPlugin(QString::fromLatin1(DeepLinks::kPluginName), links);
        host.registerMainWindow(engine.get(), manager);
        if (textures == Textures::registered) {
            engine->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
            engine->registerPlugin(QString::fromLatin1(GpuTextureRenderer::kPluginName), new GpuTextureRenderer);
            host.setAppMain([](Engine* window) {
                window->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
                window->registerPlugin(QString::fromLatin1(GpuTextureRenderer::kPluginName), new GpuTextureRenderer);
                return kestrune_app_main(window);
            });
        } else {
            host.setAppMain(kestrune_app_main);
        }
        auto layout = new QVBoxLayout(&mainWidget);
        layout->addWidget(engine->view());
        ASSERT_EQ(kestrune_app_main(engine.get()), 0);
    }

    WindowContext* context() const { return WindowContext::of(engine.get()); }
    template <typename Page> Page* page() const { return engine->view()->findChild<Page*>(); }

    // Waits until the main window's start-up has shown or hidden it (its opacity ends at 1).
    bool mainWindowStarted() {
        return eventually([this] {
            return page<DesktopTabPage>() && manager->opacity() == 1.0 && !manager->title().isEmpty();
        });
    }

    void TearDown() override { EXPECT_FALSE(log.contains(u"secretpw"_qs)) << log.text().toStdString(); }

    QvLogCapture log;
    StandinControl standin;
    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    QWidget mainWidget;
    std::unique_ptr<Engine> engine;
    MultiWindowHost host{screens};
    MainWindowManager* manager = nullptr;
    DeepLinks* links = nullptr;
};

