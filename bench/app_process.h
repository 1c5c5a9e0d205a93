/*
 * Hosts the main window and further engine windows in one benchmark process, so that a benchmark
 * can drive real session windows. Plugins are registered before kestrune_app_main runs, for the
 * main window in the constructor and for other windows in the callback given to the host.
 * openRemoteDesktop then goes through three waits that run the event loop: for the open request,
 * for a visible page with a session, and for the texture of display 0. The page in its result is a
 * plain pointer that the result does not own.
 */
#pragma once

// The process as the runner hosts it: the main window and the multi-window layer, every window with
// the pixel-buffer texture registry. Benchmarks open real session windows of the application module
// through it, as the connect button does.
#include "bench_support.h"
#include "deep_links.h"
#include "desktop/pages/remote_page.h"
#include "engine.h"
#include "main_window_manager.h"
#include "models/desktop_render_texture.h"
#include "models/model.h"
#include "multi_window.h"
#include "screens.h"
#include "texture_registry.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

extern "C" int kestrune_app_main(Engine* engine);

struct AppProcess {
    AppProcess() {
        engine = std::make_unique<Engine>(QStringList{});
        manager = new MainWindowManager(&mainWidget, screens);
        engine->registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        engine->registerPlugin(QString::fromLatin1(DeepLinks::kPluginName), new DeepLinks(QString()));
        engine->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
        host.registerMainWindow(engine.get(), manager);
        host.setAppMain([](Engine* window) {
            window->registerPlugin(QString::fromLatin1(TextureRegistry::kPluginName), new TextureRegistry);
            return kestrune_app_main(window);
        });
        auto* layout = new QVBoxLayout(&mainWidget);
        layout->addWidget(engine->view());
        if (kestrune_app_main(engine.get()) != 0) throw std::runtime_error("the main window did not start");
    }

    // Gives null both for an id without an engine and for a window whose page is not there yet, so
    // a poll can call it early.
    RemotePage* page(int windowId) const {
        auto* window = host.engine(windowId);
        return window ? window->view()->findChild<RemotePage*>() : nullptr;
    }

    struct OpenSession {
        RemotePage* page = nullptr;
        int windowId = 0;
        std::shared_ptr<PixelBufferTexture> texture; // of display 0
    };
    // A session to `peer` opened from the main window (a hidden session window is used again), once
    // its page is shown and has the texture of display 0; none after `timeoutMs`.
    std::optional<OpenSession> openRemoteDesktop(const QString& peer, int timeoutMs) {
        auto& windows = WindowContext::of(engine.get())->multiWindowManager();
        // The id is taken by value, so the coroutine keeps its own copy if it is still suspended
        // when finish times out and the caller's string is gone.
        auto open = [](QuorvaneMultiWindowManager& manager, QString id) -> QCoro::Task<> {
            co_await manager.newRemoteDesktop(id, std::nullopt, std::nullopt);
        };
        // Each of the three waits gets the full timeoutMs: with 5000, a call may take about 15
        // seconds before it gives up.
        if (!finish(open(windows, peer), timeoutMs)) return std::fprintf(stderr, "no session window\n"), std::nullopt;
        OpenSession session;
        const auto found = [this, &session] {
            for (const int window : host.subWindowIds()) {
                auto* candidate = page(window);
                if (candidate && candidate->hasSession() && host.window(window)->isVisible()) {
                    session.page = candidate;
                    session.windowId = window;
                    return true;
                }
            }
            return false;
        };
        if (!runUntil(found, timeoutMs)) return std::fprintf(stderr, "no session page\n"), std::nullopt;
        // Every window has a registry of its own, so the lookup goes through the session window's
        // engine, not the main one.
        auto* registry = TextureRegistry::of(host.engine(session.windowId));
        const auto hasTexture = [&session, registry] {
            session.texture = registry ? registry->texture(session.page->ffi().textureModel().textureId(0)) : nullptr;
            return session.texture != nullptr;
        };
        if (!runUntil(hasTexture, timeoutMs)) return std::fprintf(stderr, "no texture\n"), std::nullopt;
        return session;
    }

    // Must stay ahead of host, whose initializer reads it. Members are destroyed in reverse order:
    // host before engine, and engine before mainWidget, which holds its view.
    std::shared_ptr<FixedScreens> screens = std::make_shared<FixedScreens>(
        QList<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}});
    QWidget mainWidget;
    std::unique_ptr<Engine> engine;
    MultiWindowHost host{screens};
    MainWindowManager* manager = nullptr;
};
