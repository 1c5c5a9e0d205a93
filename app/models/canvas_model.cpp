#include "models/canvas_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/scale.h"
#include "window_context.h"

#include <cmath>
#include <stdexcept>

namespace {
constexpr double kOverflowTolerance = 1e-6;

int double2Int(double value) {
    return int(std::lround(value * 100));
}
} // namespace

QString scrollStyleText(ScrollStyle style) {
    switch (style) {
    case ScrollStyle::scrollbar:
        return u"scrollbar"_qs;
    case ScrollStyle::scrolledge:
        return u"scrolledge"_qs;
    case ScrollStyle::scrollauto:
        break;
    }
    return u"scrollauto"_qs;
}

ScrollStyle scrollStyleFromString(const QString& text) {
    for (const auto style : {ScrollStyle::scrollbar, ScrollStyle::scrollauto, ScrollStyle::scrolledge})
        if (scrollStyleText(style) == text) return style;
    throw std::invalid_argument(("Unknown ScrollStyle string value: '" + text + "'").toStdString());
}

double ViewStyle::scale() const {
    if (style != u"adaptive"_qs) return 1.0;
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1.0;
    const double byWidth = width / displayWidth;
    const double byHeight = height / displayHeight;
    return byWidth < byHeight ? byWidth : byHeight;
}

bool operator==(const ViewStyle& a, const ViewStyle& b) {
    return a.style == b.style && double2Int(a.width) == double2Int(b.width) &&
           double2Int(a.height) == double2Int(b.height) && a.displayWidth == b.displayWidth &&
           a.displayHeight == b.displayHeight;
}

std::optional<QRectF> displaysRect(const PeerInfo& peerInfo) {
    const auto displays = peerInfo.getCurDisplays();
    if (displays.isEmpty()) return std::nullopt;
    QRectF rect;
    for (const auto& display : displays)
        rect = rect.united(QRectF(display.x, display.y, display.width, display.height));
    return rect;
}

CanvasModel::CanvasModel(FFI* parent) : _parent(parent), _sessionId(parent ? parent->sessionId() : QUuid()) {}

int CanvasModel::getDisplayWidth() const {
    const auto rect = _parent ? displaysRect(_parent->ffiModel().peerInfo()) : std::nullopt;
    return rect ? int(rect->width()) : 1080;
}

int CanvasModel::getDisplayHeight() const {
    const auto rect = _parent ? displaysRect(_parent->ffiModel().peerInfo()) : std::nullopt;
    return rect ? int(rect->height()) : 720;
}

bool CanvasModel::cursorEmbedded() const {
    if (!_parent) return false;
    const auto display = _parent->ffiModel().peerInfo().tryGetDisplay();
    return display && display->cursorEmbedded;
}

void CanvasModel::setViewSize(QSizeF size, double devicePixelRatio) {
    _size = QSizeF(std::max(size.width(), 0.0), std::max(size.height(), 0.0));
    _viewDevicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

QCoro::Task<> CanvasModel::updateViewStyle(bool refreshMousePos) {
    QPointer<CanvasModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    auto& bind = _parent->context()->platformFFI().bind();
    const auto style = co_await bind.sessionGetViewStyle(_sessionId);
    if (!self || !style || !_parent || !_parent->context()) co_return;

    const ViewStyle next{*style, _size.width(), _size.height(), getDisplayWidth(), getDisplayHeight()};
    const bool isCustom = next.style == u"custom"_qs;
    if (next == _lastViewStyle && _viewDevicePixelRatio == _devicePixelRatio && !isCustom) co_return;
    if (next.style != _lastViewStyle.style) setScrollPercent(0, 0);
    _lastViewStyle = next;
    _scale = next.scale();
    if (isCustom) {
        try {
            const int percent = co_await getSessionCustomScalePercent(bind, _sessionId);
            if (!self) co_return;
            _scale = percentToScale(percent);
        } catch (...) {
            if (!self) co_return;
            qvLog(u"Error in getSessionCustomScale: "_qs + currentExceptionText());
            _scale = 1;
        }
    }
    _devicePixelRatio = _viewDevicePixelRatio;
    if (next.style == u"original"_qs)
        _scale = 1 / _devicePixelRatio; // one remote pixel per physical pixel
    else if (isCustom && _scale != 0)
        _scale = _scale / _devicePixelRatio;
    resetCanvasOffset(next.displayWidth, next.displayHeight);
    // An image that exactly fits may come out a rounding error below 0: that is no overflow.
    imageOverflow.set(_x < -kOverflowTolerance || _y < -kOverflowTolerance);
    emit changed();
    // Resending the pointer position is the input model's work (refreshMousePos).
    Q_UNUSED(refreshMousePos);
    if (_scrollStyle != ScrollStyle::scrollauto && (next.style == u"original"_qs || isCustom))
        setScrollPercent(0, 0);
}

QCoro::Task<> CanvasModel::updateScrollStyle() {
    QPointer<CanvasModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    const auto text = co_await _parent->context()->platformFFI().bind().sessionGetScrollStyle(_sessionId);
    if (!self) co_return;
    _scrollStyle = text && !text->isEmpty() ? scrollStyleFromString(*text) : ScrollStyle::scrollauto;
    emit changed();
}

void CanvasModel::setScrollPercent(double x, double y) {
    _scrollX = std::isfinite(x) ? x : 0;
    _scrollY = std::isfinite(y) ? y : 0;
}

void CanvasModel::resetCanvasOffset(int displayWidth, int displayHeight) {
    _x = (_size.width() - displayWidth * _scale) / 2;
    _y = (_size.height() - displayHeight * _scale) / 2;
}

void CanvasModel::resetOffset() {
    resetCanvasOffset(getDisplayWidth(), getDisplayHeight());
    emit changed();
}

void CanvasModel::moveDesktopMouse(double x, double y) {
    const double viewWidth = _size.width();
    const double viewHeight = _size.height();
    if (viewWidth == 0 || viewHeight == 0) return;
    const double w = getDisplayWidth() * _scale;
    const double h = getDisplayHeight() * _scale;
    const double rawX = w > viewWidth ? x - w * (x / viewWidth) - _x : 0;
    const double rawY = h > viewHeight ? y - h * (y / viewHeight) - _y : 0;
    if (!std::isfinite(rawX) || !std::isfinite(rawY)) {
        qvLog(u"(x,y) (%1,%2), (_x,_y) (%3,%4), _scale %5, display size (%6,%7), size %8x%9, , not finite"_qs
                  .arg(x)
                  .arg(y)
                  .arg(_x)
                  .arg(_y)
                  .arg(_scale)
                  .arg(getDisplayWidth())
                  .arg(getDisplayHeight())
                  .arg(viewWidth)
                  .arg(viewHeight));
        return;
    }
    const auto dx = std::trunc(rawX);
    const auto dy = std::trunc(rawY);
    _x += dx;
    _y += dy;
    if (dx != 0 || dy != 0) emit changed();
}

void CanvasModel::clear() {
    _x = 0;
    _y = 0;
    _scale = 1;
    _lastViewStyle = ViewStyle::defaultViewStyle();
}
