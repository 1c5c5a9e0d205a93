#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the remote image sits in the view: what the pointer mapping reads of the canvas.
struct InputCanvas {
    double x = 0;           // image offset in the view (scroll style "scrollauto")
    double y = 0;
    double scale = 1;
    double scrollX = 0;     // scroll fractions of the image
    double scrollY = 0;
    bool scrollAuto = false;
    QSizeF size;            // the view
};

// Another remote-desktop window of the same peer: its frame (screen pixels), canvas, remote
// rectangle and the offset of its frame from this window's.
struct RemoteWindowCoords {
    QRectF windowRect;
    InputCanvas canvas;
    std::optional<QRectF> remoteRect;
    QPointF relativeOffset;
};

// What the input paths need of the session's canvas and cursor models. The page's geometry
// implements it; tests give fixed values.
class InputGeometry {
public:
    virtual ~InputGeometry() = default;

    virtual InputCanvas canvas() const = 0;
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
