// FfiModel: message boxes, connection errors and reconnection; Windows sessions, screenshots and
// print jobs.
#include "models/ffi_model.h"

#include "detach.h"
#include "models/audit_client.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include <algorithm>

namespace {

// Retries wait at most this long: a peer that comes back is found soon, and the delay never
// overflows the timer however many errors come in a row.
constexpr int kReconnectMaxDelaySeconds = 60;

// The match is exact, so a type missing from this list falls through to the later branches of
// handleMsgBox and may end as an ordinary message box instead of a prompt.
bool isPromptType(const QString& type) {
    static const QStringList types{u"re-input-password"_qs,
                                   u"input-2fa"_qs,
                                   u"input-password"_qs,
                                   u"terminal-admin-login"_qs,
                                   u"terminal-admin-login-password"_qs,
                                   u"wait-remote-accept-nook"_qs,
                                   u"on-uac"_qs,
                                   u"on-foreground-elevated"_qs,
                                   u"wait-uac"_qs,
                                   u"elevation-error"_qs};
    return types.contains(type);
}

// The suffix brings its own hyphen, because nothing is put between it and the id. A box can be
// dismissed by tag only if the view built its tag the same way.
QString sessionTag(const QUuid& sessionId, const QString& suffix) {
    return sessionId.toString(QUuid::WithoutBraces) + suffix;
}

} // namespace

// The text comes back untranslated while there is no window context or the core is not bound yet,
// so callers can use the result without a check.
QString FfiModel::translated(const QString& text) const {
    return _context && _context->platformFFI().hasBind()
               ? _context->platformFFI().translate(text, PlatformFFI::localeName())
               : text;
}

// Without a view the text goes to the log and the actions are dropped with it, so nobody is
// offered the reconnect button. A retry timer started by showMsgBox still runs in that case.
void FfiModel::showMessage(const SessionMessage& message, SessionPrompts::MsgBoxActions actions) {
    if (_prompts)
        _prompts->msgBox(message, std::move(actions));
    else
        qvLog(u"[session] no view for the message: "_qs + logText(message.title) + u": "_qs + logText(message.text));
}

// The order of the branches matters: the type is tested first, then the fixed text, then the
// title, and what matches none of them becomes a plain message box.
QCoro::Task<> FfiModel::handleMsgBox(GlobalEvent event, QUuid sessionId) {
    auto* parent = parentFFI();
    if (!parent) co_return;
    SessionMessage message{eventText(event, "type"), eventText(event, "title"), eventText(event, "text"),
                           eventText(event, "link"), eventText(event, "hasRetry") == u"true"_qs};
    const auto& type = message.type;
    // This runs before the message is dispatched, so the pointer is released by the time a box
    // needs it. The substring test also catches types such as "elevation-error", which then goes
    // on to the prompt branch.
    if (message.title == u"Connection Error"_qs || type == u"restarting"_qs || type.contains(u"error"_qs))
        parent->inputModel().exitRelativeMouseMode();

    if (isPromptType(type)) {
        if (_prompts)
            _prompts->showPrompt(message);
        else
            qvLog(u"[session] no view for the prompt "_qs + logText(type));
    } else if (type == u"restarting"_qs) {
        restartReconnect(sessionId);
    } else if (type == u"restarting-show"_qs) {
        // Stopping the timer also lets a later "restarting" notice pass the isActive check in
        // restartReconnect.
        _restartReconnectTimer.stop();
        reconnect(sessionId, false);
    } else if (type == u"relay-hint"_qs || type == u"relay-hint2"_qs) {
        co_await showRelayHintDialog(sessionId, message);
    } else if (message.text == u"Connected, waiting for image..."_qs) {
        showConnectedWaitingForImage(sessionId, message);
    } else if (message.title == u"Privacy mode"_qs) {
        showPrivacyFailedDialog(sessionId, message);
    } else {
        // The short circuit matters: when the event already asks for a retry,
        // shouldAutoRetryOnOffline is not called and its time window is not started.
        message.hasRetry = message.hasRetry || shouldAutoRetryOnOffline(type, message.title, message.text);
        co_await showMsgBox(sessionId, message);
    }
}

// Asks the core to reconnect at once, then starts the timer that marks the restart as pending.
// Unlike reconnect, it leaves open boxes alone and shows no loading message.
void FfiModel::restartReconnect(const QUuid& sessionId) {
    // One reconnect per restart: a second notice while the first waits is ignored.
    if (_restartReconnectTimer.isActive()) return;
    if (auto* parent = parentFFI()) parent->inputModel().exitRelativeMouseMode();
    cancelPendingMonitorRestore();
    if (_context)
        detach(_context->platformFFI().bind().sessionReconnect(sessionId, false), u"session_reconnect: "_qs);
    clearPermissions();
    _restartReconnectTimer.start(timings.restartReconnect);
}

// Shows the box and keeps the retry schedule. Each message with a retry doubles the delay for the
// next one; a box without a retry puts the delay back to its first value and forgets when the
// offline retries began.
QCoro::Task<> FfiModel::showMsgBox(QUuid sessionId, SessionMessage message) {
    QPointer<FfiModel> self = this;
    auto* parent = parentFFI();
    const bool noteApplies =
        parent && allowAskForNoteAtEndOfConnection(parent, false) &&
        (message.title == u"Connection Error"_qs || message.type == u"restarting"_qs);
    const bool hasRetry = message.hasRetry;
    // With nothing left to retry, the note dialog takes the place of the message box and the
    // connection ends after it.
    if (noteApplies && !hasRetry) {
        co_await endConnectionWithNote(message);
        co_return;
    }
    SessionPrompts::MsgBoxActions actions;
    if (hasRetry) {
        // The box may outlive the model, so the callback holds a guarded pointer and does nothing
        // once the model is gone.
        actions.reconnect = [self, sessionId](bool forceRelay) {
            if (self) self->reconnect(sessionId, forceRelay);
        };
        // Read before the delay is doubled below, so the countdown given to the box equals the
        // timer started for this same message.
        actions.reconnectTimeout = _reconnectDelaySeconds;
        if (noteApplies) {
            actions.onSubmit = [self, message] {
                if (!self) return;
                // Without this stop the scheduled reconnect could fire while the user is still
                // writing the note.
                self->_reconnectTimer.stop();
                detach(self->endConnectionWithNote(message), u"[session] note at the end: "_qs);
            };
        }
    }
    showMessage(message, std::move(actions));
    // Stopped in both cases: a new retry replaces the old schedule, and a message without a retry
    // cancels it.
    _reconnectTimer.stop();
    if (hasRetry) {
        _reconnectTimer.start(timings.second * _reconnectDelaySeconds);
        // A delay of 16 seconds is followed by 32 and then by 60, because 64 is over the limit;
        // from there it stays at 60.
        _reconnectDelaySeconds = std::min(_reconnectDelaySeconds * 2, kReconnectMaxDelaySeconds);
    } else {
        _reconnectDelaySeconds = kReconnectFirstDelaySeconds;
        _offlineRetryStartedAt.reset();
    }
}

// The connection is closed whatever the note dialog answers, in contrast to showRelayHintDialog,
// where the answer decides. The view is checked again after the wait because it can be destroyed
// meanwhile.
QCoro::Task<> FfiModel::endConnectionWithNote(SessionMessage message) {
    QPointer<FfiModel> self = this;
    if (!_prompts) co_return;
    QPointer<SessionPrompts> prompts = _prompts;
    co_await prompts->showConnEndAudit(message);
    if (prompts) prompts->closeConnection();
}

void FfiModel::reconnect(QUuid sessionId, bool forceRelay) {
    if (auto* parent = parentFFI()) parent->inputModel().exitRelativeMouseMode();
    cancelPendingMonitorRestore();
    // A reconnect chosen in the box replaces the scheduled one.
    _reconnectTimer.stop();
    if (_context)
        detach(_context->platformFFI().bind().sessionReconnect(sessionId, forceRelay), u"session_reconnect: "_qs);
    clearPermissions();
    if (!_prompts) return;
    // Dismissing comes first; in the other order the loading message would be swept away with the
    // old boxes.
    _prompts->dismissAll();
    _prompts->showLoading(u"Connecting..."_qs);
}

// Accepts just this one error, and only once the peer's information is set. The first match starts
// the window and returns true; later ones are measured from that moment until showMsgBox clears
// it.
bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text) {
    if (type != u"error"_qs || title != u"Connection Error"_qs || text != u"Remote desktop is offline"_qs ||
        !_peerInfo->isSet.value())
        return false;
    const auto now = timings.now();
    if (!_offlineRetryStartedAt) {
        _offlineRetryStartedAt = now;
        return true;
    }
    // The cast drops fractions, so 59.9 seconds count as 59. The retry ends when the whole seconds
    // reach the window.
    return std::chrono::duration_cast<std::chrono::seconds>(now - *_offlineRetryStartedAt) < kOfflineRetryWindow;
}

QCoro::Task<> FfiModel::showRelayHintDialog(QUuid sessionId, SessionMessage message) {
    QPointer<FfiModel> self = this;
    QString text = translated(message.text);
    // The codes are looked for in the original text, before the translation replaces it below.
    if (!message.text.contains(u"10054"_qs) && !message.text.contains(u"104"_qs))
        text += u"\n\n"_qs + translated(u"relay_hint_tip"_qs);
    message.text = text;
    auto* parent = parentFFI();
    if (parent && allowAskForNoteAtEndOfConnection(parent, false) && _peerInfo->isSet.value()) {
        if (!_prompts) co_return;
        QPointer<SessionPrompts> prompts = _prompts;
        const bool keep = co_await prompts->showConnEndAudit(message);
        // A false answer closes the connection; any other leaves it as it is.
        if (!keep && prompts) prompts->closeConnection();
        co_return;
    }
    if (!_prompts) {
        qvLog(u"[session] no view for the relay hint: "_qs + logText(text));
        co_return;
    }
    _prompts->showRelayHint(message, [self, sessionId](bool forceRelay) {
        if (self) self->reconnect(sessionId, forceRelay);
    });
}

void FfiModel::showPrivacyFailedDialog(QUuid sessionId, SessionMessage message) {
    // Passing this as the context object makes Qt drop the call if the model is destroyed first.
    QTimer::singleShot(timings.privacyFailed, this, [this, sessionId, message] {
        detach(showMsgBox(sessionId, message), u"[session] privacy mode: "_qs);
    });
}

void FfiModel::showConnectedWaitingForImage(QUuid sessionId, SessionMessage message) {
    // A notice that arrives after the first image would otherwise put up a box that no first frame
    // comes to remove.
    if (!waitingForFirstImage.value()) return;
    if (_prompts) _prompts->showWaitingForImage(message);
    waitingForImage.set(true);
    _waitingForImageTimer.start(timings.waitingForImage);
    if (_context)
        detach(_context->platformFFI().bind().sessionOnWaitingForImageDialogShow(sessionId),
               u"session_on_waiting_for_image_dialog_show: "_qs);
}

void FfiModel::clearWaitingForImage(const QUuid& sessionId) {
    if (_prompts) _prompts->dismissByTag(sessionTag(sessionId, u"-waiting-for-image"_qs));
}

// Must run while both flags are still set, since they tell which boxes and timers are left to
// clean up. The first image also ends the restart state and applies the pending monitor restore,
// unless a reconnect has cancelled it.
void FfiModel::onFrameShown() {
    // The image model turns both flags off and lays out the first image; this runs before it.
    if (waitingForImage.value()) {
        _waitingForImageTimer.stop();
        clearWaitingForImage(_sessionId);
    }
    if (waitingForFirstImage.value()) {
        resetRestartReconnectState();
        if (_prompts) _prompts->dismissAll();
        applyPendingMonitorRestore();
    }
}

void FfiModel::cancelMsgBox(const GlobalEvent& event, const QUuid& sessionId) {
    // A tag of "abc" in the event dismisses the box tagged with the session id followed by "-abc".
    if (_prompts) _prompts->dismissByTag(sessionTag(sessionId, u"-"_qs + eventText(event, "tag")));
}

void FfiModel::handleMultipleWindowsSession(const GlobalEvent& event, const QUuid& sessionId) {
    Q_UNUSED(sessionId)
    if (!parentFFI()) return;
    if (!_prompts) {
        qvLog(u"[session] no view for the Windows sessions"_qs);
        return;
    }
    _prompts->showWindowsSessions(u"Multiple Windows sessions found"_qs,
                                  u"Please select the session you want to connect to"_qs,
                                  eventText(event, "windows_sessions"));
}

void FfiModel::handleScreenshot(const GlobalEvent& event, const QUuid& sessionId) {
    Q_UNUSED(sessionId)
    _screenshotTimer.stop();
    // Emitted before the result is examined, so listeners learn that the wait is over after a
    // failure too.
    emit changed();
    const auto failure = eventText(event, "msg");
    if (!failure.isEmpty()) {
        showMessage({u"custom-nook-nocancel-hasclose"_qs, u"Take screenshot"_qs, failure, {}});
        return;
    }
    if (_prompts)
        _prompts->showScreenshotActions();
    else
        qvLog(u"[session] no view for the screenshot actions"_qs);
}

void FfiModel::handlePrinterRequest(const GlobalEvent& event, const QUuid& sessionId) {
    Q_UNUSED(sessionId)
    const auto id = event.find("id");
    // The end check must come first, as the iterator cannot be read otherwise. An id sent as the
    // text "7" is refused here, because get<int> would throw on it.
    if (id == event.end() || !id->is_number_integer()) {
        qvLog(u"printer_request without a job id: "_qs + logText(QString::fromStdString(event.dump())));
        return;
    }
    if (_prompts)
        _prompts->showPrinterRequest(id->get<int>(), eventText(event, "path"));
    else
        qvLog(u"[session] no view for the print job"_qs);
}
