#include "models/session_event_dispatcher.h"

#include "common/shared_state.h"
#include "consts.h"
#include "models/ab_model.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor_model.h"
#include "models/server_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QClipboard>
#include <QGuiApplication>

#include <array>
#include <string_view>

namespace {

// What a row sees: the model, the ids it is bound to, and the owning FFI (nullptr once gone).
struct Target {
    FfiModel& model;
    const QUuid& sessionId;
    const QString& peerId;
    FFI* parent;
    WindowContext* context;
};

// A row that finishes at once, or one that waits (and so takes the event by value).
using Now = void (*)(const Target& target, const GlobalEvent& event);
using Waiting = QCoro::Task<> (*)(Target target, GlobalEvent event);

// The window-wide FFI of the window, or nullptr.
FFI* windowFFI(WindowContext* context) {
    return context ? context->registry().findOrNull<FFI>() : nullptr;
}

bool isMainWindow(WindowContext* context) {
    return context && context->currentDesktopType == DesktopType::main;
}

bool isRemoteOrCameraWindow(WindowContext* context) {
    return context && (context->currentWindowType == WindowType::RemoteDesktop ||
                       context->currentWindowType == WindowType::ViewCamera);
}

// Runs `fn` with the owning FFI when it is still there.
#define WITH_PARENT(body)                                                                                    \
    [](const Target& t, const GlobalEvent& event) {                                                          \
        Q_UNUSED(event)                                                                                      \
        if (auto* parent = t.parent) {                                                                       \
            Q_UNUSED(parent)                                                                                 \
            body;                                                                                            \
        }                                                                                                    \
    }

struct Row {
    Row(std::string_view name, Now now) : name(name), now(now) {}
    Row(std::string_view name, Waiting waiting) : name(name), waiting(waiting) {}

    std::string_view name;
    Now now = nullptr;
    Waiting waiting = nullptr;
};

const std::array kRows{
    Row{"msgbox",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.handleMsgBox(std::move(event), t.sessionId);
        }},
    Row{"toast",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handleToast(event);
        }},
    Row{"set_multiple_windows_session",
        WITH_PARENT(t.model.handleMultipleWindowsSession(event, t.sessionId))},
    Row{"peer_info",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.handlePeerInfo(std::move(event), t.peerId, false);
        }},
    Row{"sync_peer_info",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.handleSyncPeerInfo(std::move(event), t.sessionId, t.peerId);
        }},
    Row{"sync_platform_additions",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handlePlatformAdditions(event);
        }},
    Row{"connection_ready",
        [](const Target& t, const GlobalEvent& event) {
            t.model.setConnectionType(t.peerId, eventText(event, "secure") == u"true"_qs,
                                      eventText(event, "direct") == u"true"_qs,
                                      eventText(event, "stream_type"));
            t.model.resetRestartReconnectState();
        }},
    Row{"switch_display",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.handleSwitchDisplay(std::move(event), t.sessionId, t.peerId);
        }},
    Row{"cursor_id",
        [](const Target& t, const GlobalEvent& event) {
            t.model.updateLastCursorId(event);
            if (t.parent) t.parent->cursorModel().handleCursorId(event);
        }},
    Row{"cursor_position", WITH_PARENT(parent->cursorModel().updateCursorPosition(event))},
    Row{"clipboard",
        [](const Target&, const GlobalEvent& event) {
            if (auto* clipboard = QGuiApplication::clipboard())
                clipboard->setText(eventText(event, "content"));
        }},
    Row{"permission",
        [](const Target& t, const GlobalEvent& event) {
            t.model.updatePermission(event, t.peerId);
        }},
    Row{"chat_client_mode",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            if (!t.parent) co_return;
            co_await t.parent->chatModel().receive(ChatModel::clientModeID, eventText(event, "text"));
        }},
    Row{"chat_server_mode",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            if (!t.parent) co_return;
            bool ok = false;
            const int id = eventText(event, "id").toInt(&ok);
            // A message under no valid connection id has no conversation to go to.
            if (!ok) {
                qvLog(u"Failed to receive msg, bad connection id: "_qs + logText(eventText(event, "id")));
                co_return;
            }
            co_await t.parent->chatModel().receive(id, eventText(event, "text"));
        }},
    Row{"terminal_response", WITH_PARENT(parent->routeTerminalResponse(event))},
    Row{"file_dir", WITH_PARENT(parent->fileModel().receiveFileDir(event))},
    Row{"empty_dirs", WITH_PARENT(parent->fileModel().receiveEmptyDirs(event))},
    Row{"job_progress", WITH_PARENT(parent->fileModel().jobProgress(event))},
    Row{"job_done",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            if (t.parent) co_await t.parent->fileModel().jobDone(std::move(event));
        }},
    Row{"job_error", WITH_PARENT(parent->fileModel().handleJobError(event))},
    Row{"override_file_confirm", WITH_PARENT(parent->fileModel().postOverrideFileConfirm(event))},
    Row{"load_last_job",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            if (t.parent) co_await t.parent->fileModel().loadLastJob(std::move(event));
        }},
    Row{"update_folder_files", WITH_PARENT(parent->fileModel().updateFolderFiles(event))},
    Row{"add_connection", WITH_PARENT(parent->serverModel().addConnection(event))},
    Row{"on_client_remove", WITH_PARENT(parent->serverModel().onClientRemove(event))},
    Row{"update_quality_status", WITH_PARENT(parent->qualityMonitorModel().updateQualityStatus(event))},
    Row{"update_block_input_state",
        [](const Target& t, const GlobalEvent& event) {
            t.model.updateBlockInputState(event, t.peerId);
        }},
    Row{"update_privacy_mode",
        [](Target t, GlobalEvent) -> QCoro::Task<> {
            co_await t.model.updatePrivacyMode(t.sessionId, t.peerId);
        }},
    Row{"show_elevation",
        WITH_PARENT(parent->serverModel().setShowElevation(eventText(event, "show") == u"true"_qs))},
    Row{"cancel_msgbox",
        [](const Target& t, const GlobalEvent& event) {
            t.model.cancelMsgBox(event, t.sessionId);
        }},
    Row{"switch_back",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            if (!t.context) co_return;
            QPointer<WindowContext> context = t.context;
            co_await context->platformFFI().bind().sessionSwitchSides(t.sessionId);
            if (context && context->ui()) context->ui()->closeConnection(eventText(event, "peer_id"));
        }},
    Row{"portable_service_running",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handlePortableServiceRunning(event);
        }},
    Row{"on_url_scheme_received",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.onUrlSchemeReceived(std::move(event));
        }},
    Row{"on_voice_call_waiting", WITH_PARENT(parent->chatModel().onVoiceCallWaiting())},
    Row{"on_voice_call_started", WITH_PARENT(parent->chatModel().onVoiceCallStarted())},
    Row{"on_voice_call_closed", WITH_PARENT(parent->chatModel().onVoiceCallClosed())},
    Row{"on_voice_call_incoming", WITH_PARENT(parent->chatModel().onVoiceCallIncoming())},
    Row{"update_voice_call_state", WITH_PARENT(parent->serverModel().updateVoiceCallState(event))},
    Row{"fingerprint",
        [](const Target& t, const GlobalEvent& event) {
            if (!t.context) return;
            if (auto* state = t.context->registry().findOrNull<FingerprintState::Value>(
                    FingerprintState::tag(t.peerId)))
                state->set(eventText(event, "fingerprint"));
        }},
    Row{"sync_peer_hash_password_to_personal_ab",
        [](const Target& t, const GlobalEvent& event) {
            if (!isMainWindow(t.context) || !event.contains("id") || !event.contains("hash")) return;
            if (auto* ffi = windowFFI(t.context))
                ffi->abModel().syncPeerHashPassword(eventText(event, "id"), eventText(event, "hash"));
        }},
    Row{"cm_file_transfer_log",
        [](const Target& t, const GlobalEvent& event) {
            if (auto* ffi = windowFFI(t.context)) ffi->cmFileModel().onFileTransferLog(event);
        }},
    Row{"sync_peer_option",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handleSyncPeerOption(event, t.peerId);
        }},
    Row{"follow_current_display",
        [](Target t, GlobalEvent event) -> QCoro::Task<> {
            co_await t.model.handleFollowCurrentDisplay(std::move(event), t.sessionId, t.peerId);
        }},
    Row{"use_texture_render",
        [](const Target& t, const GlobalEvent& event) {
            if (t.parent) t.parent->imageModel().setUseTextureRender(eventText(event, "v") == u"Y"_qs);
            t.model.waitingForFirstImage.set(true);
            t.model.renderSwitchPending = true;
            t.model.showConnectedWaitingForImage(t.sessionId, connectedWaitingForImage());
        }},
    Row{"selected_files", [](const Target&, const GlobalEvent&) {}},
    Row{"send_emptry_dirs", [](const Target&, const GlobalEvent&) {}},
    Row{"record_status",
        [](const Target& t, const GlobalEvent& event) {
            if (t.parent && isRemoteOrCameraWindow(t.context))
                t.parent->recordingModel().updateStatus(eventText(event, "start") == u"true"_qs);
        }},
    Row{"printer_request",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handlePrinterRequest(event, t.sessionId);
        }},
    Row{"screenshot",
        [](const Target& t, const GlobalEvent& event) {
            t.model.handleScreenshot(event, t.sessionId);
        }},
    Row{"exit_relative_mouse_mode", WITH_PARENT(parent->inputModel().exitRelativeMouseModeWithKeyRelease())},
};

#undef WITH_PARENT

// The row of the event's name, or nullptr. Names are compared as bytes.
const Row* rowOf(const GlobalEvent& event) {
    const auto name = event.find("name");
    if (name == event.end() || !name->is_string()) return nullptr;
    const auto& text = name->get_ref<const std::string&>();
    for (const auto& row : kRows)
        if (row.name == text) return &row;
    return nullptr;
}

} // namespace

SessionEventDispatcher::SessionEventDispatcher(std::shared_ptr<FfiModel> model, QUuid sessionId,
                                               QString peerId)
    : _model(std::move(model)), _sessionId(sessionId), _peerId(std::move(peerId)) {}

QCoro::Task<> SessionEventDispatcher::operator()(GlobalEvent event) const {
    const auto* row = rowOf(event);
    if (!row) {
        qvLog(u"Event is not handled in the fixed branch: "_qs + logText(eventText(event, "name")));
        co_return;
    }
    // Copies: the dispatcher object may be replaced while the row waits.
    const auto model = _model;
    const auto sessionId = _sessionId;
    const auto peerId = _peerId;
    const Target target{*model, sessionId, peerId, model->parentFFI(), model->context()};
    if (row->now)
        row->now(target, event);
    else
        co_await row->waiting(target, std::move(event));
}

QStringList SessionEventDispatcher::names() {
    QStringList names;
    for (const auto& row : kRows)
        names << QString::fromUtf8(row.name.data(), qsizetype(row.name.size()));
    return names;
}
