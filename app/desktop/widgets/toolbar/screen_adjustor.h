#pragma once

#include "screens.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class FFI;
class QWidget;

// Fits the session window to a remote display shown pixel for pixel ("original" view style): the
// frame that holds the display, the tab bar and the window's chrome, kept centred where the screen's
// usable area allows. Only for a single shown display, in a window with one session tab.
class ScreenAdjustor : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> exitFullscreen;
        std::function<int()> remoteCount; // the window's session tabs; absent: unknown, never adjusted
    };
    // The smallest window it makes, in physical pixels.
    static constexpr double kMinimumSize = 300;

    ScreenAdjustor(FFI* ffi, Hooks hooks, QObject* parent = nullptr);
    const Hooks& hooks() const { return _hooks; }

    // The frame for a view of logical size `view`; none when it does not fit or the window is unknown.
    // `forMenu` assumes the usual chrome for a full-screen window (the menu asks before leaving it).
    std::optional<QRectF> adjustedWindowFrame(QSizeF view, bool forMenu) const;
    QCoro::Task<bool> isWindowCanBeAdjusted(QWidget* view);
    QCoro::Task<> doAdjustWindow(QWidget* view);
    std::optional<bool> isWindowMaximized() const;
    bool isFullscreen() const;
    void updateScreen();

    // The window frame computation on its own: frame F, view V, screen, chrome and display size.
    struct FrameInput {
        QRectF frame;
        QSizeF view;
        ScreenInfo screen;
        bool fullscreen = false;
        bool forMenu = false;
        double borderWidth = 0;
        double tabBarHeight = 28;
        QSizeF display; // remote pixels
        double canvasScale = 1;
    };
    static std::optional<QRectF> computeFrame(const FrameInput& input);

private:
    QPointer<FFI> _ffi;
    Hooks _hooks;
    std::optional<ScreenInfo> _screen;
};
