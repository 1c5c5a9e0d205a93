#pragma once

#include "models/input_geometry.h"

#include <QPointer>

class FFI;

// The input geometry of a session view that shows the peer's displays scaled to fit and centred:
// the remote rectangle comes from the peer information (the current display, or all of them), the
// view size from the page.
class SessionInputGeometry : public InputGeometry {
public:
    explicit SessionInputGeometry(FFI* session) : _session(session) {}

    void setViewArea(const QRectF& areaInWindow, double devicePixelRatio) override {
        _area = areaInWindow;
        _ratio = devicePixelRatio;
    }

    InputCanvas canvas() const override;
    std::optional<QRectF> remoteRect() const override;
    QPointF imageOffset() const override { return _area.topLeft(); }
    double devicePixelRatio() const override { return _ratio; }

private:
    QPointer<FFI> _session;
    QRectF _area;
    double _ratio = 1.0;
};
