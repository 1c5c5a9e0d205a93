#pragma once

// The UI engine's Windows embedding as the runner uses it. The engine and its plugin libraries are
// outside this program; the build that ships links an implementation of engineEmbedding().

#include "host_channel.h"
#include "runner_native.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Answers one host-channel call: the bool reply, or nothing when the method is not implemented.
using HostCallHandler =
    std::function<std::optional<bool>(const std::string& method, const HostCallArguments&)>;

class ViewController {
public:
    virtual ~ViewController() = default;
    virtual bool hasEngine() const = 0;
    // The view's native window; null when there is no view.
    virtual HWND viewWindow() const = 0;
    virtual void registerPlugin(const char* key) = 0;
    // A method channel with the engine's standard method codec.
    virtual void setMethodCallHandler(const char* channel, HostCallHandler handler) = 0;
    // Called once, on the UI thread, when the engine has rendered its next frame.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
    // Offers a top-level window message to the engine and its plugins; a value means it was claimed.
    virtual std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                            LPARAM lparam) = 0;
};

class EngineEmbedding {
public:
    virtual ~EngineEmbedding() = default;
    virtual std::unique_ptr<ViewController> createViewController(int width, int height,
                                                                 const EngineProject& project) = 0;
    virtual UINT monitorDpi(HMONITOR monitor) = 0;
    // The multi-window plugin calls this for every sub-window it creates.
    virtual void setSubWindowCreatedCallback(std::function<void(ViewController&)> callback) = 0;
    // The deep-link plugin's dispatch entry: hands this process's command line to `window`'s process.
    virtual void dispatchDeepLink(HWND window) = 0;
    virtual void resyncOutputStreams() = 0;
};

EngineEmbedding& engineEmbedding();
