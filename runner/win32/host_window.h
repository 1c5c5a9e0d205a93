#pragma once

#include "engine_embedding.h"
#include "first_frame_watchdog.h"
#include "win32_window.h"

#include <memory>

// The runner's window: when its native window exists it starts the engine's view controller from
// the project, registers the plugins and the host channel, hosts the view and watches for the
// engine's first frame.
class HostWindow : public Win32Window {
public:
    HostWindow(EngineEmbedding& embedding, EngineProject project);
    ~HostWindow() override;

    // The host channel: the "bumpMouse" reply, nothing for any other method.
    std::optional<bool> handleHostCall(const std::string& method, const HostCallArguments& arguments);

protected:
    LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    void startFirstFrameTimer();
    void stopFirstFrameTimer();
    void onFirstFrameTimer();

    EngineEmbedding& _embedding;
    EngineProject _project;
    std::unique_ptr<ViewController> _controller;
    FirstFrameWatchdog _watchdog;
};

void attachPlugins(ViewController& controller);
// Registers the two texture plugins on a sub-window's view controller.
void onSubWindowCreated(ViewController& controller);
void nudgeView(HWND view);
bool moveCursorBy(int32_t dx, int32_t dy);
