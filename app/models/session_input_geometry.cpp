#include "models/session_input_geometry.h"

#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "window_context.h"

#include <algorithm>

std::optional<QRectF> SessionInputGeometry::remoteRect() const {
    if (!_session) return std::nullopt;
    const auto& info = _session->ffiModel().peerInfo();
    if (info.displays.isEmpty()) return std::nullopt;
    const auto rectOf = [](const RemoteDisplay& d) { return QRectF(d.x, d.y, d.width, d.height); };
    if (info.currentDisplay >= 0 && info.currentDisplay < info.displays.size())
        return rectOf(info.displays.at(info.currentDisplay));
    QRectF all = rectOf(info.displays.first());
    for (const auto& display : info.displays)
        all = all.united(rectOf(display));
    return all;
}

InputCanvas SessionInputGeometry::canvas() const {
    InputCanvas canvas;
    canvas.size = _area.size();
    const auto rect = remoteRect();
    if (rect && rect->width() > 0 && rect->height() > 0 && !_area.isEmpty())
        canvas.scale = std::min(_area.width() / rect->width(), _area.height() / rect->height());
    return canvas;
}
