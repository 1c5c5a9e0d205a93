/*
 * Keeps a session's quality figures and its recording flag, and emits changed() for the page to
 * redraw. Figures arrive in events and are merged field by field, so one that an event leaves out
 * keeps its last value. The recording flag moves only through updateStatus; toggle just sends a
 * request. The coroutines hold QPointers and test them after a wait, because the model or session
 * may be gone by then.
 */
#include "models/quality_monitor_model.h"

#include "models/ffi_model.h"
#include "models/model.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <stdexcept>

using Json = nlohmann::ordered_json;

QualityMonitorModel::QualityMonitorModel(FFI* parent) : _parent(parent) {}

RecordingModel::RecordingModel(FFI* parent) : _parent(parent) {}

void QualityMonitorModel::updateQualityStatus(const Json& event) {
    const std::pair<const char*, std::optional<QString> QualityMonitorData::*> fields[] = {
        {"speed", &QualityMonitorData::speed},
        {"fps", &QualityMonitorData::fps},
        {"delay", &QualityMonitorData::delay},
        {"target_bitrate", &QualityMonitorData::targetBitrate},
        {"codec_format", &QualityMonitorData::codecFormat},
        {"chroma", &QualityMonitorData::chroma},
    };
    try {
        // The table's order matters on failure: fields before the malformed one are already stored
        // when the loop is left.
        for (const auto& [key, field] : fields) {
            const auto it = event.find(key);
            if (it == event.end()) continue;
            if (!it->is_string()) throw std::runtime_error("not a text");
            const auto text = QString::fromStdString(it->get<std::string>());
            if (text.isEmpty()) continue;
            if (std::string_view(key) != "fps") {
                _data.*field = text;
                continue;
            }
            if (!_parent) {
                _data.fps.reset();
                continue;
            }
            // The fps text is itself JSON, keyed by display index. A figure that is not a number
            // throws and ends the update.
            const auto perDisplay = Json::parse(it->get<std::string>());
            if (!perDisplay.is_object()) throw std::runtime_error("fps is not a map");
            const auto& info = _parent->ffiModel().peerInfo();
            const auto figure = [&perDisplay](int display) {
                const auto value = perDisplay.find(std::to_string(display));
                return value == perDisplay.end() ? QString() : QString::number(value->get<double>());
            };
            // At -1 every display gets a figure, with 0 for a missing one: {"0":30,"2":15} with
            // three displays becomes "30 0 15". Otherwise just the current display's figure is
            // taken, and a missing one leaves the old value.
            if (info.currentDisplay == -1) {
                if (perDisplay.empty()) continue;
                QStringList all;
                for (int display = 0; display < info.displays.size(); ++display) {
                    const auto shown = figure(display);
                    all << (shown.isEmpty() ? u"0"_qs : shown);
                }
                _data.fps = all.join(u' ');
            } else if (const auto shown = figure(info.currentDisplay); !shown.isEmpty()) {
                _data.fps = shown;
            }
        }
    } catch (...) {
        return; // what was taken stays; nobody is told
    }
    emit changed();
}

QCoro::Task<> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId) {
    QPointer<QualityMonitorModel> self = this;
    if (!_parent || !_parent->context()) co_return;
    const auto answer =
        co_await _parent->context()->platformFFI().bind().sessionGetToggleOption(sessionId, u"show-quality-monitor"_qs);
    if (!self) co_return;
    // No answer counts as off, and an unchanged state emits nothing.
    const bool show = answer.value_or(false);
    if (show == _show) co_return;
    _show = show;
    emit changed();
}

void RecordingModel::updateStatus(bool on) {
    _start = on;
    emit changed();
}

QCoro::Task<> RecordingModel::toggle() {
    QPointer<RecordingModel> self = this;
    QPointer<FFI> parent = _parent;
    if (!parent || !parent->context() || !parent->ffiModel().peerInfo().isSet.value()) co_return;
    QPointer<WindowContext> context = parent->context();
    const auto sessionId = parent->sessionId();
    // Fixed before the wait, so a status report arriving meanwhile does not turn this request
    // around.
    const bool start = !_start;
    // A start asks for a video refresh first and waits for it; a stop goes straight to the core.
    if (start) {
        const auto& info = parent->ffiModel().peerInfo();
        co_await sessionRefreshVideo(context, sessionId, info.currentDisplay, int(info.displays.size()));
        if (!self || !context) co_return;
    }
    co_await context->platformFFI().bind().sessionRecordScreen(sessionId, start);
}
