#pragma once

#include "models/input_geometry.h"
#include "observable.h"

#include <QPointer>

class FFI;

// The input geometry of a session as its own models keep it: the canvas model's offset, scale,
// scroll style and fractions, the session model's rectangle of the shown displays, and the cursor
// model's record of who moves the pointer. The page tells where the image view sits in its window.
class SessionInputGeometry : public InputGeometry {
public:
    explicit SessionInputGeometry(FFI* session) : _session(session) {}

    void setViewArea(const QRectF& areaInWindow, double devicePixelRatio) override;
    QRectF viewArea() const { return _area; }

    CanvasCoords canvas() const override;
    std::optional<QRectF> remoteRect() const override;
    QPointF imageOffset() const override { return _area.topLeft(); }
    double devicePixelRatio() const override;
    bool isEdgeScroll() const override;
    void followPointer(double x, double y, bool edgeScroll) override;

    bool isPeerControlProtected() const override;
    bool localControl() const override;
    void setLocalControl(bool on) override;
    // Asks the other remote-desktop windows through the main window; a record that cannot be read
    // ends the exchange with nothing.
    QCoro::Task<std::optional<WindowLayout>> windowLayout() override;

private:
    QPointer<FFI> _session;
    QPointer<Observable<bool>> _remoteCursorMoved;
    QRectF _area;
    double _ratio = 1.0;
};
