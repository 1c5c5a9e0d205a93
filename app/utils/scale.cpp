/*
 * Reads a session's scale option as text and turns it into a percent within fixed bounds.
 */
#include "utils/scale.h"

#include "generated_bridge.h"

#include <algorithm>

namespace {
constexpr int kMinCustomScalePercent = 5;
constexpr int kMaxCustomScalePercent = 1000;
constexpr int kDefaultCustomScalePercent = 100;
} // namespace

int clampCustomScalePercent(int percent) {
    return std::clamp(percent, kMinCustomScalePercent, kMaxCustomScalePercent);
}

int parseCustomScalePercent(const QString& text) {
    bool ok = false;
    const int percent = text.trimmed().toInt(&ok);
    // Unparsable text falls back to 100, while a parsed number is clamped: "0" gives 5 and "2000"
    // gives 1000.
    return clampCustomScalePercent(ok ? percent : kDefaultCustomScalePercent);
}

double percentToScale(int percent) {
    // Clamps again for callers with a raw percent: 250 gives 2.5.
    return clampCustomScalePercent(percent) / 100.0;
}

QCoro::Task<int> getSessionCustomScalePercent(QuorvaneImpl& bind, QUuid sessionId) {
    const auto text = co_await bind.sessionGetFrontendOption(sessionId, u"custom_scale_percent"_qs);
    co_return parseCustomScalePercent(text.value_or(QString()));
}
