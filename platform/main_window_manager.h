#pragma once

#include "top_level_window.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>

#include <optional>

class Engine;

enum class TitleBarStyle { normal, hidden };

// Options applied to a window once it is ready to show. The taskbar button is always kept.
struct WindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<bool> alwaysOnTop; // left as it is when absent
    QColor backgroundColor = Qt::transparent;
    TitleBarStyle titleBarStyle = TitleBarStyle::hidden;
};

// The main-window manager of a process: the window that holds the main engine's view (the main
// window, the connection manager or the install page). Registered on that engine as a plugin.
class KESTRUNE_PLATFORM_EXPORT MainWindowManager : public TopLevelWindow {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "window_manager";

    MainWindowManager(QWidget* window, std::shared_ptr<const Screens> screens, QObject* parent = nullptr);

    // The manager registered on `engine`, or nullptr.
    static MainWindowManager* of(const Engine* engine);

    // Completes on a later turn of the event loop, after `options` were applied; the window is not
    // shown by it.
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options);
    void applyOptions(const WindowOptions& options);

    // Position and size in logical pixels, or in device pixels when the device-pixel ratio is ignored.
    QPointF position(bool ignoreDevicePixelRatio = false) const;
    void setPosition(const QPointF& position, bool ignoreDevicePixelRatio = false);
    QSizeF size(bool ignoreDevicePixelRatio = false) const;
    void setSize(const QSizeF& size, bool ignoreDevicePixelRatio = false);

private:
    double devicePixelRatio() const;
};
