#pragma once

#include "consts.h"
#include "models/svc_status.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The width of the window's own border when it is neither maximised nor full screen (none on Windows).
inline constexpr double kWindowBorderWidth = 0.0;

// The window's record of window-level facts; one per window, held by its WindowContext.
class StateGlobal {
public:
    // What it needs of the platform and the core, wired by the window's start-up.
    struct Services {
        // Puts window `windowId` into or out of full screen, without waiting.
        std::function<void(int windowId, bool fullscreen)> setWindowFullscreen;
        std::function<QString()> getInputSource;
        std::function<QCoro::Task<>(QString sessionId, QString value)> setInputSource;
    };

    static constexpr double kResizeEdgeSize = 5.0;
    static constexpr double kTabBarHeight = 28.0;

    explicit StateGlobal(Services services = {});
    StateGlobal(const StateGlobal&) = delete;
    StateGlobal& operator=(const StateGlobal&) = delete;

    Services& services() { return _services; }

    int windowId = -1;
    bool isMinimized = false;
    Observable<bool> showTabBar{true};
    Observable<double> resizeEdgeSize{kResizeEdgeSize};
    Observable<double> windowBorderWidth{0.0};
    Observable<SvcStatus> svcStatus{SvcStatus::notReady};
    Observable<int> videoConnCount{0};
    Observable<bool> isFocused{false};
    Observable<bool> isPortrait{false};
    Observable<QString> updateUrl;
    // The last measured size of the incoming-only home pane.
    QSize incomingOnlyHomeSize = imcomingOnlyHomeSize;
    QString inputSource;
    ObservableMap<QString, bool> relativeMouseModes;

    // Written only through setFullscreen and setMaximized.
    const Observable<bool>& fullscreen() const { return _fullscreen; }
    const Observable<bool>& maximized() const { return _maximized; }

    // Ignored while full screen.
    void setMaximized(bool maximized);
    double refreshResizeEdgeSize();
    double tabBarHeight() const { return _fullscreen.value() ? 0.0 : kTabBarHeight; }
    // `procWnd` false: the caller has already switched the window itself.
    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool procWnd);

    // Core failures reach the caller; the cache keeps its old value.
    QString getInputSource(bool force = false);
    QCoro::Task<> setInputSource(QString sessionId, QString value);
    // Whether the keyboard input source is the one that works through the UI ("Input source 2").
    bool isInputSourceFrontend() { return getInputSource() == u"Input source 2"_qs; }

    void setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value);
    std::optional<QString> getLastResolutionGroupValue(const QString& peerId, int display) const;
    void resetLastResolutionGroupValues(const QString& peerId);
    // Peers with resolution choices remembered.
    std::size_t resolutionChoicePeerCount() const { return _lastResolutionGroupValues.size(); }

private:
    Services _services;
    Observable<bool> _fullscreen{false};
    Observable<bool> _maximized{false};
    std::map<QString, std::map<int, std::optional<QString>>> _lastResolutionGroupValues;
    // Lets a pending coroutine see that its StateGlobal is gone.
    std::shared_ptr<int> _lifetime = std::make_shared<int>();
};
