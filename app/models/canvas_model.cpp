/*
 * Works out scale and position of the remote picture inside the view and moves it with the
 * pointer. setViewSize records the view's measures; updateViewStyle then derives scale, centred
 * offset and overflow from them and the session's style. Without scroll bars moveDesktopMouse
 * shifts the offset, while edgeScrollMouse drives the scroll axes, either by pushing the pointer
 * back or through a ticker. The coroutines check after their awaits that the canvas still exists,
 * and updateViewStyle also that no newer update has begun.
 */
#include "models/canvas_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "utils/scale.h"
#include "window_context.h"

#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace {
constexpr double kOverflowTolerance = 1e-6;

// Hundredths as a whole number, so that layout noise does not count as a new size: 800.001 and
// 800.004 both give 80000, 800.006 gives 80001.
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
    // Looks the text up through scrollStyleText, so both directions share one set of names.
    for (const auto style : {ScrollStyle::scrollbar, ScrollStyle::scrollauto, ScrollStyle::scrolledge})
        if (scrollStyleText(style) == text) return style;
    throw std::invalid_argument(("Unknown ScrollStyle string value: '" + text + "'").toStdString());
}

double ViewStyle::scale() const {
    if (style != u"adaptive"_qs) return 1.0;
    // A side of 0 means not laid out or not known yet; it would give a scale of 0 or a division by
    // zero.
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1.0;
    // The smaller ratio lets the whole display fit: 1920x1200 in a view of 1600x900 gives 0.83 and
    // 0.75, so 0.75.
    const double byWidth = width / displayWidth;
    const double byHeight = height / displayHeight;
    return byWidth < byHeight ? byWidth : byHeight;
}

bool operator==(const ViewStyle& a, const ViewStyle& b) {
    return a.style == b.style && double2Int(a.width) == double2Int(b.width) &&
           double2Int(a.height) == double2Int(b.height) && a.displayWidth == b.displayWidth &&
           a.displayHeight == b.displayHeight;
}

QSize displayExtent(const PeerInfo& peerInfo, const RemoteDisplay& display) {
    if (peerInfo.platform != u"Linux"_qs) return {display.width, display.height};
    // On Linux the size is divided by the display's scale: 3840x2160 at 2 counts as 1920x1080. A
    // scale of 1 or less leaves it as it is.
    const double scale = display.scale > 1 ? display.scale : 1.0;
    return {int(display.width / scale), int(display.height / scale)};
}

std::optional<QRect> displaysRect(const PeerInfo& peerInfo) {
    // The displays getCurDisplays gives, without its copy: this runs at every pointer move.
    const auto& all = peerInfo.displays;
    const auto current = peerInfo.currentDisplay;
    // -1 stands for all displays together, any other value is an index. Two displays of 1920x1080
    // at x = -1920 and x = 0 give a rectangle from -1920 that is 3840 wide.
    if (current != -1 && (current < 0 || current >= all.size())) return std::nullopt;
    const auto shown = current == -1 ? std::span(all.constData(), std::size_t(all.size()))
                                     : std::span(all.constData() + current, 1);
    // With -1 and no displays the span is empty, and front() below must not be called on it.
    if (shown.empty()) return std::nullopt;
    const auto first = displayExtent(peerInfo, shown.front());
    double left = shown.front().x, top = shown.front().y;
    double right = left + first.width(), bottom = top + first.height();
    for (const auto& display : shown) {
        const auto size = displayExtent(peerInfo, display);
        left = std::min(left, display.x);
        top = std::min(top, display.y);
        right = std::max(right, display.x + size.width());
        bottom = std::max(bottom, display.y + size.height());
    }
    return QRect(QPoint(int(left), int(top)), QSize(int(right - left), int(bottom - top)));
}

CanvasModel::CanvasModel(FFI* parent) : _parent(parent), _sessionId(parent ? parent->sessionId() : QUuid()) {}

// Until the displays are known, 1080 here and 720 in getDisplayHeight stand in, so the scale and
// offset calculations have a size above 0.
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
    // Only noted here: updateViewStyle compares it with `_devicePixelRatio` to see a move to
    // another screen, and takes it over when it applies the scale.
    _viewDevicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

QCoro::Task<> CanvasModel::updateViewStyle(bool refreshMousePos) {
    QPointer<CanvasModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    auto& bind = _parent->context()->platformFFI().bind();
    // Replies may come back in any order: a style read before a newer update began is stale.
    const auto update = ++_viewStyleUpdates;
    const auto style = co_await bind.sessionGetViewStyle(_sessionId);
    if (!self || update != _viewStyleUpdates || !style || !_parent || !_parent->context()) co_return;

    const ViewStyle next{*style, _size.width(), _size.height(), getDisplayWidth(), getDisplayHeight()};
    const bool isCustom = next.style == u"custom"_qs;
    // A custom style is never skipped, because its percentage can change while style and sizes
    // stay equal.
    if (next == _lastViewStyle && _viewDevicePixelRatio == _devicePixelRatio && !isCustom) co_return;
    if (next.style != _lastViewStyle.style) setScrollPercent(0, 0);
    _lastViewStyle = next;
    _scale = next.scale();
    if (isCustom) {
        try {
            const int percent = co_await getSessionCustomScalePercent(bind, _sessionId);
            if (!self || update != _viewStyleUpdates) co_return;
            // The check above comes first, since an update begun during this second await has the
            // newer percentage.
            _scale = percentToScale(percent);
        } catch (...) {
            if (!self) co_return;
            qvLog(u"Error in getSessionCustomScale: "_qs + currentExceptionLogText());
            if (update != _viewStyleUpdates) co_return;
            // A failed read falls back to scale 1, which the division below still turns into
            // physical pixels.
            _scale = 1;
        }
    }
    _devicePixelRatio = _viewDevicePixelRatio;
    // The view measures in logical pixels. At a ratio of 2 the original style gets 0.5, and a
    // custom scale of 1.5 becomes 0.75.
    if (next.style == u"original"_qs)
        _scale = 1 / _devicePixelRatio; // one remote pixel per physical pixel
    else if (isCustom && _scale != 0)
        _scale = _scale / _devicePixelRatio;
    // Has to precede the overflow test, which reads the new offset: it is negative on an axis
    // where the picture is larger than the view.
    resetCanvasOffset(next.displayWidth, next.displayHeight);
    // An image that exactly fits may come out a rounding error below 0: that is no overflow.
    imageOverflow.set(_x < -kOverflowTolerance || _y < -kOverflowTolerance);
    emit changed();
    // The peer's pointer follows the picture that moved under the local one (only a pointer over
    // the image has a position to send).
    if (refreshMousePos && _parent && _parent->inputModel().inView()) _parent->inputModel().refreshMousePos();
    tryUpdateScrollStyle(std::chrono::milliseconds(0), next.style);
}

void CanvasModel::tryUpdateScrollStyle(std::chrono::milliseconds delay, const QString& style) {
    // Scroll positions matter only with a scroll style other than automatic, and only for view
    // styles that may exceed the view.
    if (_scrollStyle == ScrollStyle::scrollauto || (style != u"original"_qs && style != u"custom"_qs)) return;
    setScrollPercent(0, 0);
    // The view lays out its scroll bars on this change; their positions count after that.
    QTimer::singleShot(delay, this, [this] { updateScrollPercent(); });
}

void CanvasModel::updateScrollPercent() {
    const QPointF fractions = _scrollPercentReader ? _scrollPercentReader() : QPointF();
    setScrollPercent(fractions.x(), fractions.y());
}

QCoro::Task<> CanvasModel::updateScrollStyle() {
    QPointer<CanvasModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    const auto text = co_await _parent->context()->platformFFI().bind().sessionGetScrollStyle(_sessionId);
    if (!self) co_return;
    // No stored style means automatic; an unknown one throws, and the exception reaches whoever
    // awaits this coroutine.
    _scrollStyle = text && !text->isEmpty() ? scrollStyleFromString(*text) : ScrollStyle::scrollauto;
    if (_scrollStyle != ScrollStyle::scrollauto) updateScrollPercent();
    emit changed();
}

void CanvasModel::setScrollPercent(double x, double y) {
    // A fraction taken of a zero extent is NaN or infinite and would spoil each later calculation,
    // so it counts as 0.
    _scrollX = std::isfinite(x) ? x : 0;
    _scrollY = std::isfinite(y) ? y : 0;
}

void CanvasModel::resetCanvasOffset(int displayWidth, int displayHeight) {
    // Centres the picture: in a view 1000 wide, 1920 pixels at scale 0.5 start at 20, and at scale
    // 1 at -460, cut equally on both sides.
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
    // Gives the pointer the same relative place in picture and view. With a view of 1000 and a
    // picture of 2000, x = 0, 500 and 1000 ask for offsets 0, -500 and -1000; subtracting `_x`
    // leaves the step to take. An axis that fits does not move.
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
    // Moves by whole pixels only. The cut-off part is not lost, since the next move measures its
    // step from the actual offset again.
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

namespace {

constexpr auto kEdgeScrollFrame = std::chrono::milliseconds(16);
// Per 1/60 s the fallback scrolls by a tenth of the pointer's depth in the band.
constexpr double kFallbackScrollPerMs = 0.1 / 16.666666666666668;

// Depth of `position` in the band of thickness `band` along an axis of `length`; 0 outside it.
float bandDepth(double position, double length, double band) {
    // With a band of 100 and a length of 1000, position 30 gives -70, 950 gives 50 and 500 gives
    // 0. The sign is the direction to scroll in.
    if (position < band) return float(position - band);
    if (position >= length - band) return float(position - (length - band));
    return 0.0f;
}

// The negated depth, half a pixel further from zero, rounded with halves away from zero.
int pushBack(float depth) {
    // A depth of 50 gives -51 and -70 gives 71: the extra half pixel takes the pointer just out of
    // the band, not onto its border.
    const double away = -double(depth);
    return int(std::round(away + (away > 0 ? 0.5 : away < 0 ? -0.5 : 0.0)));
}

QCoro::Task<bool> bumpMouseThroughMainWindow(QPointer<WindowContext> context, int dx, int dy) {
    if (!context) co_return false;
    const auto arguments = QString::fromStdString(nlohmann::json{{"dx", dx}, {"dy", dy}}.dump());
    const auto result = co_await context->multiWindowManager().call(WindowType::Main, u"bump_mouse"_qs, arguments);
    // Anything but a true boolean counts as failure, after which edgeScrollMouse no longer tries
    // to move the pointer.
    co_return result.reply && result.reply->typeId() == QMetaType::Bool && result.reply->toBool();
}

} // namespace

EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel* canvas, QObject* page)
    : QObject(page), _canvas(canvas) {
    _ticker.setInterval(kEdgeScrollFrame);
    connect(&_ticker, &QTimer::timeout, this,
            [this] { emitTick(std::chrono::milliseconds(_clock.elapsed())); });
}

void EdgeScrollFallbackState::start() {
    // Pointer moves call this repeatedly; restarting the clock each time would make every tick a
    // first one, and nothing would scroll.
    if (_ticker.isActive()) return;
    _firstTick = true;
    _clock.start();
    _ticker.start();
}

void EdgeScrollFallbackState::stop() {
    _ticker.stop();
}

void EdgeScrollFallbackState::emitTick(std::chrono::milliseconds elapsed) {
    // The first tick only sets the starting time, as there is no earlier one to measure from.
    if (_firstTick) {
        _lastElapsed = elapsed;
        _firstTick = false;
        return;
    }
    // Scrolls by the time really passed, so a late tick makes up for the delay. 16 ms at a depth
    // of 50 scroll by 4.8 pixels.
    const auto ms = double((elapsed - _lastElapsed).count());
    _lastElapsed = elapsed;
    if (_canvas) _canvas->performEdgeScroll(_encroachment * float(ms * kFallbackScrollPerMs));
}

void CanvasModel::setScrollAxes(std::optional<ScrollAxis> horizontal, std::optional<ScrollAxis> vertical) {
    _horizontal = std::move(horizontal);
    _vertical = std::move(vertical);
}

void CanvasModel::initializeEdgeScrollFallback(QObject* page) {
    if (!_edgeScrollFallbackState) _edgeScrollFallbackState = new EdgeScrollFallbackState(this, page);
}

void CanvasModel::disableEdgeScroll() {
    // Makes edgeScrollMouse return at once until the state is armed again; cancelEdgeScroll alone
    // only stops the ticker, and the next move in the band may restart it.
    _edgeScrollState = EdgeScrollState::inactive;
    cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll() {
    if (_edgeScrollFallbackState) _edgeScrollFallbackState->stop();
}

QCoro::Task<> CanvasModel::edgeScrollMouse(double x, double y) {
    if (_edgeScrollState == EdgeScrollState::inactive) co_return;
    const double w = _size.width(), h = _size.height();
    if (w == 0 || h == 0 || (!_horizontal && !_vertical)) co_return;
    const double band = edgeScrollEdgeThickness;
    if (_edgeScrollState == EdgeScrollState::armed) {
        // Scrolling starts only once the pointer has been inside the band's inner edge.
        if (x < band || y < band || x >= w - band || y >= h - band) co_return;
        _edgeScrollState = EdgeScrollState::active;
    }
    QVector2D depth(bandDepth(x, w, band), bandDepth(y, h, band));
    const auto [current, maximum] = getScrollInfo();
    // Limits the depth to what is left to scroll. At position 30 a depth of -70 becomes -30; at
    // position 0 it becomes 0, so the pointer is not pushed back from an edge with nothing beyond
    // it.
    depth.setX(std::clamp(depth.x(), -current.x(), maximum.x() - current.x()));
    depth.setY(std::clamp(depth.y(), -current.y(), maximum.y() - current.y()));
    // The pointer has left the band or the end is reached, so a running fallback must stop here or
    // it would go on with its old depth.
    if (depth.isNull()) {
        cancelEdgeScroll();
        co_return;
    }
    if (_canBumpMouse) {
        QPointer<CanvasModel> self = this;
        // The pointer goes back by about the distance the picture scrolls. Only after that has
        // succeeded does the scrolling follow, so a refused push leaves the work to the fallback.
        auto bump = bumpMouse ? bumpMouse(pushBack(depth.x()), pushBack(depth.y()))
                              : bumpMouseThroughMainWindow(_parent ? _parent->context() : nullptr,
                                                           pushBack(depth.x()), pushBack(depth.y()));
        const bool bumped = co_await std::move(bump);
        if (!self) co_return;
        if (bumped) {
            performEdgeScroll(depth);
            co_return;
        }
    }
    _canBumpMouse = false; // for good: the desktop cannot move the pointer
    if (_edgeScrollFallbackState) {
        // Set on each move, so a running ticker follows the pointer's new depth without a restart.
        _edgeScrollFallbackState->setEncroachment(depth);
        _edgeScrollFallbackState->start();
    }
}

void CanvasModel::performEdgeScroll(QVector2D delta) {
    // Read afresh, because the position may have changed during the await or since the last tick;
    // the result is kept between 0 and the axis's end.
    const auto [current, maximum] = getScrollInfo();
    const double x = std::clamp(double(current.x() + delta.x()), 0.0, double(maximum.x()));
    const double y = std::clamp(double(current.y() + delta.y()), 0.0, double(maximum.y()));
    pushScrollPositionToUI(x, y);
    emit changed();
}

// A missing axis reports position and extent 0, which makes the limits in edgeScrollMouse reduce
// its depth to 0.
std::pair<QVector2D, QVector2D> CanvasModel::getScrollInfo() const {
    const auto position = [](const std::optional<ScrollAxis>& axis) { return axis ? float(axis->pixels()) : 0.0f; };
    const auto extent = [](const std::optional<ScrollAxis>& axis) {
        return axis ? float(axis->maxScrollExtent()) : 0.0f;
    };
    return {QVector2D(position(_horizontal), position(_vertical)), QVector2D(extent(_horizontal), extent(_vertical))};
}

void CanvasModel::pushScrollPositionToUI(double x, double y) {
    if (_horizontal) _horizontal->jumpTo(x);
    if (_vertical) _vertical->jumpTo(y);
}

QCoro::Task<> CanvasModel::initializeEdgeScrollEdgeThickness() {
    QPointer<CanvasModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    const auto value = co_await _parent->context()->platformFFI().bind().sessionGetEdgeScrollEdgeThickness(_sessionId);
    if (!self) co_return;
    // Without a stored value the present thickness stays. Unlike updateEdgeScrollEdgeThickness,
    // this does not emit changed.
    if (value) edgeScrollEdgeThickness = *value;
}

void CanvasModel::updateEdgeScrollEdgeThickness(int value) {
    edgeScrollEdgeThickness = value;
    emit changed();
}
