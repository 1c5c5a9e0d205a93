/*
 * Loads a session's quality and frame rate, shows them in an editor and sends changes back to the
 * session. Loading also decides which controls the connection and the peer's version permit.
 * Slider reports and the Close button both go through one sender, which remembers which of the two
 * values it has already sent. Everything runs as coroutines, so guarded pointers are tested again
 * after a wait, during which the window, session or dialog may have been destroyed.
 */
#include "custom_image_quality_dialog.h"

#include "common/core_facts_cache.h"
#include "common/shared_state.h"
#include "custom_alert_dialog.h"
#include "custom_image_quality.h"
#include "detach.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "msg_box.h"
#include "overlay_dialog_manager.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

QString numberOrNull(std::optional<double> value) {
    return value ? QString::number(*value) : u"null"_qs;
}

// A connection counts as direct only when its type is known and says so.
bool isDirectConnection(WindowContext* context, const QString& peerId) {
    try {
        return ConnectionTypeState::find(context->registry(), peerId).direct.value().isEmpty();
    } catch (...) {
        // A failed lookup counts as not direct, so the public server question is still asked.
        return false;
    }
}

} // namespace

CustomImageQualitySender::CustomImageQualitySender(WindowContext* context, QUuid sessionId, double quality,
                                                   double fps, bool hideFps, QObject* parent)
    : QObject(parent), _context(context), _sessionId(sessionId), _quality(quality), _fps(fps), _hideFps(hideFps) {}

// Sends the given values first, then the starting value of whichever was never sent. A first call
// with only 60 fps sends 60 and then the starting quality; a later call with only a quality sends
// just that. Without arguments it sends what is still unsent, and a hidden frame rate is not
// filled in.
QCoro::Task<> CustomImageQualitySender::setCustomValues(std::optional<double> fps, std::optional<double> quality) {
    qvLog(u"setCustomValues quality:"_qs + numberOrNull(quality) + u", fps:"_qs + numberOrNull(fps));
    QPointer<CustomImageQualitySender> self = this;
    if (quality) {
        co_await sendQuality(*quality);
        // The sender may be deleted during the wait, and the steps below read its members.
        if (!self) co_return;
    }
    if (fps) {
        co_await sendFps(*fps);
        if (!self) co_return;
    }
    if (!_qualitySent) {
        co_await sendQuality(_quality);
        if (!self) co_return;
    }
    if (!_hideFps && !_fpsSent) co_await sendFps(_fps);
}

QCoro::Task<> CustomImageQualitySender::sendQuality(double quality) {
    // Set before the wait, so that an overlapping setCustomValues() call doesn't send the starting
    // quality after a newer one.
    _qualitySent = true;
    if (_context)
        co_await _context->platformFFI().bind().sessionSetCustomImageQuality(_sessionId, std::int32_t(quality));
}

QCoro::Task<> CustomImageQualitySender::sendFps(double fps) {
    _fpsSent = true;
    if (_context) co_await _context->platformFFI().bind().sessionSetCustomFps(_sessionId, std::int32_t(fps));
}

QCoro::Task<CustomImageQualityStart> loadCustomImageQuality(WindowContext* context, QUuid sessionId,
                                                            QString peerId, QString peerVersion) {
    QPointer<WindowContext> window = context;
    CustomImageQualityStart start;
    const bool direct = isDirectConnection(context, peerId);
    auto& core = context->platformFFI().bind();
    // A direct connection skips the query, since a public server matters only for relayed
    // sessions.
    const bool publicRelay = !direct && co_await core.mainIsUsingPublicServer();
    if (!window) co_return start;
    // A direct peer of version 1.2.1 therefore gets the frame-rate slider but, by the test further
    // down, no "More" box.
    start.hideFps = publicRelay || versionCmp(window, peerVersion, u"1.2.0"_qs) < 0;
    const bool publicRelayAgain = !direct && co_await window->platformFFI().bind().mainIsUsingPublicServer();
    if (!window) co_return start;
    start.hideMoreQuality = publicRelayAgain || versionCmp(window, peerVersion, u"1.2.2"_qs) < 0;

    const auto stored = co_await window->platformFFI().bind().sessionGetCustomImageQuality(sessionId);
    if (!window) co_return start;
    if (stored && !stored->isEmpty()) start.quality = stored->front();
    // Needs `hideMoreQuality` to be settled first: a stored 300 stays when "More" is offered and
    // becomes 50 when it isn't.
    start.quality = checkedCustomQuality(start.quality, !start.hideMoreQuality);

    const auto fpsOption = co_await window->platformFFI().bind().sessionGetOption(sessionId, u"custom-fps"_qs);
    bool isNumber = false;
    const double fps = fpsOption ? fpsOption->toDouble(&isNumber) : 0.0;
    // A missing option, text that is not a number and a number out of range all end as 30.
    start.fps = isNumber ? checkedCustomFps(fps) : kDefaultCustomFps;
    co_return start;
}

QCoro::Task<> customImageQualityDialog(QUuid sessionId, QString peerId, FFI* ffi,
                                       OverlayDialogManager* dialogManager) {
    QPointer<FFI> session = ffi;
    QPointer<OverlayDialogManager> manager = dialogManager;
    if (!session || !manager) co_return;
    const auto start = co_await loadCustomImageQuality(session->context(), sessionId, peerId,
                                                       session->ffiModel().peerInfo().version);
    if (!session || !manager) co_return;

    WindowUi* ui = manager->ui();
    auto content = new QWidget;
    // As a child of the content, the sender lives exactly as long as the dialog's widgets unless
    // it is deleted earlier.
    auto sender = new CustomImageQualitySender(session->context(), sessionId, start.quality, start.fps,
                                               start.hideFps, content);
    QPointer<CustomImageQualitySender> target = sender;
    CustomImageQualityEditor editor;
    // A slider's delayed report can arrive after the content is gone; the guarded pointer is then
    // null and the value is dropped.
    editor.setFps = [target](double fps) {
        if (target) detach(target->setCustomValues(fps, {}), u"session_set_custom_fps: "_qs);
    };
    editor.setQuality = [target](double quality) {
        if (target) detach(target->setCustomValues({}, quality), u"session_set_custom_image_quality: "_qs);
    };
    editor.showFps = !start.hideFps;
    editor.allowMoreQuality = !start.hideMoreQuality;
    editor.fps = start.fps;
    editor.quality = start.quality;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(customImageQualityWidget(ui, editor));

    auto close = [target, manager] {
        // The pointers are passed as parameters because the coroutine keeps its own copies of
        // them, whereas captures would vanish with the temporary lambda at the first suspension.
        // The unsent values are awaited before the dialogs are dismissed.
        detach([](QPointer<CustomImageQualitySender> sender, QPointer<OverlayDialogManager> dialogs) -> QCoro::Task<> {
            if (sender) co_await sender->setCustomValues();
            if (dialogs) dialogs->dismissAll();
        }(target, manager),
               u"setCustomValues: "_qs);
    };
    msgBoxCommon(manager, u"Custom Image Quality"_qs, content, {dialogButton(ui, u"Close"_qs, close)});
}
