/*
 * Turns slider positions and single steps into a whole percentage, shows it at once and writes it
 * to the session after a pause. Slider moves and nudges both redraw, report through `onChanged`
 * and hand the percentage to `debounce`, whose timer starts `applyScale`. That stores the option,
 * switches the view style to custom when needed and updates the canvas. `load` fills the same
 * value and position from the session without writing anything back.
 */
#include "models/custom_scale_controls.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "utils/scale.h"
#include "window_context.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kHundredPos = 1.0 / 3.0;
constexpr double kSnapDistance = 0.006;
} // namespace

CustomScaleControls::CustomScaleControls(FFI* ffi, std::chrono::milliseconds debounce, QObject* parent)
    : QObject(parent), _ffi(ffi), _debouncer(debounce) {}

CustomScaleControls::~CustomScaleControls() {
    _debouncer.cancel(); // a change made just before the menu closed is not written
}

double CustomScaleControls::mapPercentToPos(int percent) {
    const int p = std::clamp(percent, kMinPercent, kMaxPercent);
    // The two branches meet at 100 %. 550 % gives 1/3 + 450/900 * 2/3 = 2/3, and `mapPosToPercent`
    // turns 2/3 back into 550.
    if (p > 100) return kHundredPos + (p - 100) / 900.0 * (2.0 / 3.0);
    return (p - 5) / 95.0 * kHundredPos;
}

int CustomScaleControls::mapPosToPercent(double position) {
    if (position <= 0) return kMinPercent;
    if (position >= 1) return kMaxPercent;
    const double value = position > kHundredPos ? 100 + (position - kHundredPos) / (2.0 / 3.0) * 900
                                                : 5 + position / kHundredPos * 95;
    return std::clamp(int(std::lround(value)), kMinPercent, kMaxPercent);
}

double CustomScaleControls::snapNormalizedPos(double position) {
    // The range covers the exact positions of 99 to 108 %, because a percent is a much shorter
    // step above 100 than below it.
    if (std::abs(position - kHundredPos) <= kSnapDistance) return kHundredPos;
    return std::clamp(position, 0.0, 1.0);
}

QCoro::Task<> CustomScaleControls::load() {
    QPointer<CustomScaleControls> self = this;
    if (!_ffi) co_return;
    try {
        const int value = co_await getSessionCustomScalePercent(_ffi->context()->core(), _ffi->sessionId());
        if (!self) co_return;
        redraw(value, mapPercentToPos(value));
    } catch (...) {
        qvLog(u"[CustomScale] Failed to get initial value: "_qs + currentExceptionLogText());
    }
}

void CustomScaleControls::redraw(int percent, double position) {
    _scaleValue = percent;
    _sliderPos = position;
    emit changed();
}

void CustomScaleControls::onSliderChanged(double position) {
    const double snapped = snapNormalizedPos(position);
    const int percent = mapPosToPercent(snapped);
    // Several positions can round to one percentage, so both are compared: a small move still
    // redraws the slider, while `debounce` ignores the repeated percentage.
    if (percent == _scaleValue && snapped == _sliderPos) return;
    redraw(percent, snapped);
    if (onChanged) onChanged(percent);
    debounce(percent);
}

void CustomScaleControls::nudgeScale(int delta) {
    // A step does not go through the snapping, so values such as 101 % can be reached here.
    const int percent = std::clamp(_scaleValue + delta, kMinPercent, kMaxPercent);
    redraw(percent, mapPercentToPos(percent));
    if (onChanged) onChanged(percent);
    debounce(percent);
}

void CustomScaleControls::debounce(int percent) {
    if (percent == _lastDebounced) return; // the same value does not restart the wait
    _lastDebounced = percent;
    QPointer<CustomScaleControls> self = this;
    _debouncer.run([self, percent] {
        if (self) detach(self->applyScale(percent), u"[CustomScale] Apply failed: "_qs);
    });
}

QCoro::Task<> CustomScaleControls::applyScale(int percent) {
    QPointer<CustomScaleControls> self = this;
    percent = clampCustomScalePercent(percent);
    redraw(percent, _sliderPos);
    // After the first wait this object may be gone, so the writes use only this local pointer and
    // no member until `self` is checked. A started write thus finishes without the controls.
    QPointer<FFI> session = _ffi;
    if (!session) co_return;
    try {
        auto& core = session->context()->core();
        const QUuid sessionId = session->sessionId();
        co_await core.sessionSetFrontendOption(sessionId, u"custom_scale_percent"_qs, QString::number(percent));
        if (!session) co_return;
        const auto style = co_await session->context()->core().sessionGetViewStyle(sessionId);
        if (!session) co_return;
        if (style.value_or(QString()) != u"custom"_qs)
            co_await session->context()->core().sessionSetViewStyle(sessionId, u"custom"_qs);
        if (!session) co_return;
        co_await session->canvasModel().updateViewStyle();
    } catch (...) {
        qvLog(u"[CustomScale] Apply failed: "_qs + currentExceptionLogText());
        co_return;
    }
    // Reached only when every write succeeded; a failure leaves the shown value as it is and sends
    // no `applied`.
    if (!self) co_return;
    if (onChanged) onChanged(percent);
    emit applied(percent);
}
