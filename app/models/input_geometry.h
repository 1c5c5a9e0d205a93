#pragma once

#include "models/remote_window_coords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// What the input paths need of the session's canvas and cursor models. The page's geometry
// implements it; tests give fixed values.
class InputGeometry {
public:
    virtual ~InputGeometry() = default;

    virtual CanvasCoords canvas() const = 0;
    // The bounding rectangle of the shown displays in the peer's coordinates; none before they are known.
    virtual std::optional<QRectF> remoteRect() const = 0;
    // The image area's position inside the window.
    virtual QPointF imageOffset() const { return {}; }
    // The page tells where the image view sits in the window (logical pixels); a canvas model that
    // keeps its own placement ignores it.
    virtual void setViewArea(const QRectF& areaInWindow, double devicePixelRatio) {
        static_cast<void>(areaInWindow), static_cast<void>(devicePixelRatio);
    }
    virtual double devicePixelRatio() const { return 1.0; }
    virtual bool isEdgeScroll() const { return false; }
    // The canvas follows a moving pointer (edge scrolling or plain following) and the local cursor.
    virtual void followPointer(double x, double y, bool edgeScroll) {
        static_cast<void>(x), static_cast<void>(y), static_cast<void>(edgeScroll);
    }

    // The peer's user moved its own pointer less than a second ago.
    virtual bool isPeerControlProtected() const { return false; }
    // The local user has the pointer (again) after the peer's user moved it.
    virtual bool localControl() const { return _localControl; }
    virtual void setLocalControl(bool on) { _localControl = on; }

    // The other remote-desktop windows of the peer and this window's frame; none when the frame
    // cannot be read.
    struct WindowLayout {
        QRectF frame;
        QList<RemoteWindowCoords> others;
    };
    virtual QCoro::Task<std::optional<WindowLayout>> windowLayout() { co_return std::nullopt; }

private:
    bool _localControl = true;
};
