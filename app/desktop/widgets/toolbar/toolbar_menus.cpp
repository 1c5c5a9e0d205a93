// The Control, Keyboard, Chat, voice-call and record menus of the session toolbar.
#include "desktop/widgets/toolbar/toolbar_menus.h"

#include "common/core_facts_cache.h"
#include "common/widgets/audio_input.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/toolbar/toolbar_dialogs.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLabel>

namespace {

// Device names longer than this are cut with an ellipsis.
constexpr int kDeviceNameMaxWidth = 250;

// Without a window context or its UI the text comes back untranslated, so rows can still be built.
QString tr(FFI* ffi, const QString& text) {
    auto* context = ffi->context();
    return context && context->ui() ? context->ui()->tr(text) : text;
}

// The guarded pointer is taken by value, so the coroutine holds its own copy: a row pressed after
// its session is gone does nothing.
QCoro::Task<> requestVoiceCall(QPointer<FFI> session) {
    if (session) co_await session->context()->core().sessionRequestVoiceCall(session->sessionId());
}

QCoro::Task<> closeCall(QPointer<FFI> session) {
    if (session) co_await session->context()->core().sessionCloseVoiceCall(session->sessionId());
}

// An empty choice leaves the device as it is. The flags false, true are the pair
// voiceCallMenuItems passes to AudioInput::getDevicesInfo; keep both calls alike, so that a choice
// applies to the list that was shown.
QCoro::Task<> setVoiceCallDevice(QPointer<FFI> session, std::optional<QString> device) {
    if (!session || !device) co_return;
    co_await AudioInput::setDevice(session->context(), *device, false, true);
}

// The chat model is switched to this peer's conversation before the overlay is toggled, so an
// overlay that opens shows the right one. Nothing is awaited here; it is a coroutine because a
// row's action has to return a task.
QCoro::Task<> openChat(QPointer<FFI> session, QString peerId, std::optional<QPointF> position) {
    if (!session) co_return;
    auto& chat = session->chatModel();
    chat.changeCurrentKey(MessageKey{peerId, ChatModel::clientModeID});
    chat.toggleChatOverlay(position);
}

// The member pointer lets one helper serve all the Android buttons of the keyboard menu.
QCoro::Task<> runMobile(QPointer<FFI> session, QCoro::Task<> (InputModel::*action)()) {
    if (session) co_await (session->inputModel().*action)();
}

// Adapts a plain function to the task a row's action returns. The task is finished once the
// function returns, which says nothing about whether a dialog it opened has been answered.
QCoro::Task<> openInputFlow(std::function<void()> action) {
    action();
    co_return;
}

// Shared by the two tab-menu entries, which differ just in label and in the core method passed as
// `send`. The label is translated once here, and the row builder captures the result, so it needs
// no session when it runs.
std::shared_ptr<MenuEntryButton> sendingEntry(FFI* ffi, const QString& label, std::function<void()> dismiss,
                                              QCoro::Task<> (QuorvaneImpl::*send)(const QUuid&)) {
    QPointer<FFI> session = ffi;
    const QString text = tr(ffi, label);
    // The session is checked at click time, and `dismiss` runs even when it is gone, so the menu
    // still goes away. Detaching the send keeps the menu from waiting for the core.
    auto action = [session, dismiss, send] {
        if (session)
            detach((session->context()->core().*send)(session->sessionId()), u"Failed to send to the peer: "_qs);
        if (dismiss) dismiss();
    };
    return std::make_shared<MenuEntryButton>(
        [text](const MenuTextStyle& style) {
            auto label = new QLabel(text);
            // QLabel would otherwise guess the format and could render a translation containing
            // markup as rich text.
            label->setTextFormat(Qt::PlainText);
            style.applyTo(label);
            return label;
        },
        action, MenuEntryBase::Options{.dismissOnClicked = true}, QMargins(8, 0, 5, 0));
}

} // namespace

// --- Control Actions ---

QList<ToolbarMenuItem> controlMenuItems(FFI* ffi, const QString& peerId) {
    QList<ToolbarMenuItem> items;
    for (const auto& entry : toolbarControls(ffi, peerId, ToolbarDialogs::of(ffi, peerId)))
        items << ToolbarMenuItem::from(entry);
    return items;
}

ToolbarDropDown* showControlMenu(QWidget* anchor, FFI* ffi, const QString& peerId) {
    QPointer<FFI> session = ffi;
    // The builder may run after the session has ended and then yields no rows. These rows need no
    // waiting, so the finished list is wrapped to fit the same builder type as the menus that load
    // theirs in a coroutine.
    return ToolbarDropDown::open(anchor, ffi, [session, peerId](ToolbarDropDown*) {
        return readyToolbarMenuItems(session ? controlMenuItems(session, peerId) : QList<ToolbarMenuItem>());
    });
}

// --- Keyboard ---

bool hasKeyboardMenu(FFI* ffi) {
    return isDefaultSession(*ffi) && ffi->ffiModel().keyboard();
}

// Rows run from keyboard modes through local layout type, input sources, view mode and toggles to
// trackpad speed and Android buttons. `peerId` is taken by value because the coroutine can outlive
// the caller's string.
QCoro::Task<QList<ToolbarMenuItem>> keyboardMenuItems(FFI* ffi, QString peerId) {
    QPointer<FFI> session = ffi;
    auto* prompts = ToolbarDialogs::of(ffi, peerId);
    QList<ToolbarMenuItem> items;
    const auto modes = co_await toolbarKeyboardModes(session);
    // The session may close during the wait. This is the last suspension point, so the code below
    // can use `session` and references into its models without checking again.
    if (!session) co_return {};
    for (const auto& entry : modes)
        items << ToolbarMenuItem::from(entry);

    auto& model = session->ffiModel();
    const bool viewOnly = model.viewOnly();
    const auto& info = model.peerInfo();
    const QString local = getLocalPlatformForKBLayoutType(info.platform);
    // No local platform for the peer's layout type means neither the row nor its divider is added.
    if (!local.isEmpty()) {
        auto entry = ToolbarMenuItem::action(
            tr(session, u"Local keyboard type"_qs) + u": "_qs + kbLayoutType(session->context()).value(),
            viewOnly ? std::function<QCoro::Task<>()>()
                     : [prompts, local] { return openInputFlow([prompts, local] { prompts->kbLayoutTypeChooser(local); }); });
        entry.hasIcon = true;
        items << ToolbarMenuItem::divider() << entry;
    }
    const auto sources = toolbarInputSources(session);
    // The divider depends on there being sources: another one follows unconditionally, and without
    // this check the two would touch.
    if (!sources.isEmpty()) {
        items << ToolbarMenuItem::divider();
        for (const auto& entry : sources)
            items << ToolbarMenuItem::from(entry);
    }
    items << ToolbarMenuItem::divider();
    items << ToolbarMenuItem::from(toolbarViewMode(session, peerId));
    // The row exists only when the helper returns one, and is indented to read as a sub-option of
    // view mode above it.
    if (auto showMyCursor = toolbarShowMyCursor(session, peerId)) {
        auto item = ToolbarMenuItem::from(*showMyCursor);
        item.indent = ToolbarMenuStyle::kIndent;
        items << item;
    }
    items << ToolbarMenuItem::divider();
    const auto toggles = toolbarKeyboardToggles(session);
    for (const auto& entry : toggles)
        items << ToolbarMenuItem::from(entry);
    // Closes the toggle group only if it has rows; otherwise this divider would directly follow
    // the one above.
    if (!toggles.isEmpty()) items << ToolbarMenuItem::divider();
    if (model.keyboard()) {
        auto entry = ToolbarMenuItem::action(
            tr(session, u"Trackpad speed"_qs),
            viewOnly ? std::function<QCoro::Task<>()>()
                     : [prompts] { return openInputFlow([prompts] { prompts->trackpadSpeed(); }); });
        entry.indent = ToolbarMenuStyle::kIndent;
        items << entry;
    }
    // The comparison includes the bound: an Android peer at exactly 1.2.7 compares as 0 and gets
    // these buttons, while an older one gets neither them nor the divider.
    if (info.platform == u"Android"_qs && versionCmp(session->context(), info.version, u"1.2.7"_qs) >= 0) {
        items << ToolbarMenuItem::divider();
        for (const auto& [label, action] :
             {std::pair{u"Back"_qs, &InputModel::onMobileBack}, {u"Home"_qs, &InputModel::onMobileHome},
              {u"Apps"_qs, &InputModel::onMobileApps}, {u"Volume up"_qs, &InputModel::onMobileVolumeUp},
              {u"Volume down"_qs, &InputModel::onMobileVolumeDown}, {u"Power"_qs, &InputModel::onMobilePower}}) {
            // A plain copy for the lambda to capture, since some compilers reject capturing a
            // structured binding.
            const auto call = action;
            items << ToolbarMenuItem::action(tr(session, label), [session, call] { return runMobile(session, call); });
        }
    }
    co_return items;
}

ToolbarDropDown* showKeyboardMenu(QWidget* anchor, FFI* ffi, const QString& peerId) {
    QPointer<FFI> session = ffi;
    return ToolbarDropDown::open(anchor, ffi, [session, peerId](ToolbarDropDown*) {
        return session ? keyboardMenuItems(session, peerId) : noToolbarMenuItems();
    });
}

// --- Chat and voice call ---

QList<ToolbarMenuItem> chatMenuItems(FFI* ffi, const QString& peerId, QWidget* anchor) {
    QPointer<FFI> session = ffi;
    QPointer<QWidget> button = anchor;
    return {ToolbarMenuItem::action(tr(ffi, u"Text chat"_qs),
                                    [session, peerId, button] {
                                        std::optional<QPointF> position;
                                        // Measured when the row is pressed, not when the menu is
                                        // built, so it follows a toolbar that has moved. A button
                                        // with its corner at (400, 30) gives (400, 42); if the
                                        // button is gone, the position stays empty.
                                        if (button) position = QPointF(button->mapToGlobal(QPoint(0, 0))) + QPointF(0, 12);
                                        return openChat(session, peerId, position);
                                    }),
            ToolbarMenuItem::action(tr(ffi, u"Voice call"_qs), [session] { return requestVoiceCall(session); })};
}

ToolbarDropDown* showChatMenu(QWidget* anchor, FFI* ffi, const QString& peerId) {
    QPointer<FFI> session = ffi;
    QPointer<QWidget> button = anchor;
    // The button is guarded separately from the session, because the toolbar may replace or delete
    // it while the session lives on.
    return ToolbarDropDown::open(anchor, ffi, [session, peerId, button](ToolbarDropDown*) {
        return readyToolbarMenuItems(session ? chatMenuItems(session, peerId, button) : QList<ToolbarMenuItem>());
    });
}

VoiceCallButton voiceCallButton(FFI* ffi) {
    switch (ffi->chatModel().voiceCallStatus().value()) {
    case VoiceCallStatus::waitingForResponse:
        return VoiceCallButton::waiting;
    case VoiceCallStatus::connected:
        return VoiceCallButton::connected;
    // Any status other than the two above shows no button, including one added to the enum later,
    // until it gets its own case here.
    default:
        return VoiceCallButton::none;
    }
}

// Serves the waiting button, where it withdraws the request. The "End call" row awaits closeCall
// itself instead.
void closeVoiceCall(FFI* ffi) {
    detach(closeCall(ffi), u"Failed to close the voice call: "_qs);
}

QCoro::Task<QList<ToolbarMenuItem>> voiceCallMenuItems(FFI* ffi) {
    QPointer<FFI> session = ffi;
    // The controlling side's voice-call microphone, "System Sound" first where it can be captured.
    const auto info = co_await AudioInput::getDevicesInfo(ffi->context(), false, true);
    // Device discovery is awaited, so the session can be gone by now; the rows below need it for
    // translation.
    if (!session) co_return {};
    QList<ToolbarMenuItem> items;
    for (const auto& device : info.devices) {
        // The device name is both label and value, so setVoiceCallDevice receives the full name
        // even when the label is cut to the maximum width.
        TRadioMenu entry{device, device, info.current,
                         [session](std::optional<QString> chosen) { return setVoiceCallDevice(session, chosen); }};
        auto item = ToolbarMenuItem::from(entry);
        item.maxLabelWidth = kDeviceNameMaxWidth;
        items << item;
    }
    items << ToolbarMenuItem::divider();
    // Added whatever the device list holds, so a call can be ended from here even when no
    // microphone was found.
    items << ToolbarMenuItem::action(tr(session, u"End call"_qs), [session] { return closeCall(session); });
    co_return items;
}

ToolbarDropDown* showVoiceCallMenu(QWidget* anchor, FFI* ffi) {
    QPointer<FFI> session = ffi;
    return ToolbarDropDown::open(anchor, ffi, [session](ToolbarDropDown*) {
        return session ? voiceCallMenuItems(session) : noToolbarMenuItems();
    });
}

// --- Recording ---

RecordButtonState recordButtonState(FFI* ffi) {
    // Tested first, so "Y" hides the button even while a recording runs.
    if (ffi->context()->core().mainGetLocalOption(u"hide-recording-button"_qs) == u"Y"_qs) return {};
    const bool recording = ffi->recordingModel().start();
    const auto& permissions = ffi->ffiModel().permissions();
    const auto it = permissions.find(u"recording"_qs);
    // Only an explicit false hides the button; a permission missing from the map counts as
    // granted. A running recording skips this test, so that the user can still stop it after the
    // permission is withdrawn.
    if (!recording && it != permissions.end() && !it->second) return {};
    // The tooltip is part of the compared state and stays untranslated; recordSlot translates it
    // when it builds the button.
    return {true, recording, recording ? u"Stop session recording"_qs : u"Start session recording"_qs};
}

void toggleRecording(FFI* ffi) {
    detach(ffi->recordingModel().toggle(), u"Failed to toggle the recording: "_qs);
}

// --- The session tab's menu ---

std::shared_ptr<MenuEntryButton> insertLockEntry(FFI* ffi, std::function<void()> dismiss) {
    return sendingEntry(ffi, u"Insert Lock"_qs, std::move(dismiss), &QuorvaneImpl::sessionLockScreen);
}

std::shared_ptr<MenuEntryButton> insertCtrlAltDelEntry(FFI* ffi, std::function<void()> dismiss) {
    return sendingEntry(ffi, u"Insert Ctrl + Alt + Del"_qs, std::move(dismiss), &QuorvaneImpl::sessionCtrlAltDel);
}
