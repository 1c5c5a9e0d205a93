/*
 * Builds the two toolbar slots whose button depends on the session: voice call and record. Each
 * slot pairs a function that computes the current state with one that builds a button for it, and
 * model signals trigger a refresh that compares the two latest states. State and actions come from
 * the toolbar menu functions, so this code decides only icon, colour and wiring. The callbacks
 * hold the session through a guarded pointer and fall back to an empty slot once it is gone.
 */
#include "toolbar_session_buttons.h"

#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/quality_monitor_model.h"
#include "window_context.h"

#include <QHBoxLayout>
#include <QPointer>

#include <functional>
#include <optional>

namespace {

// A slot whose one button follows a state: `build` makes it anew (or none, which hides the slot)
// only when the state differs from the one it was built for; the models signal far more often
// than the state changes.
template <typename State> class RebuildingSlot : public QWidget {
public:
    // Refreshes at once, so both callbacks must be ready to run during construction; the layout
    // has to exist first because refresh adds the button to it.
    RebuildingSlot(std::function<State()> state, std::function<QWidget*(const State&)> build)
        : _state(std::move(state)), _build(std::move(build)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        refresh();
    }

    void refresh() {
        auto state = _state();
        if (_builtFor == state) return;
        // The old button goes before the new one is built, and its destruction also takes it out
        // of the layout, so the slot holds at most one.
        delete _button;
        _button = _build(state);
        _builtFor = std::move(state);
        if (_button) layout()->addWidget(_button);
        // An empty slot is hidden so that it takes no room in the toolbar's layout.
        setVisible(_button != nullptr);
    }

private:
    std::function<State()> _state;
    std::function<QWidget*(const State&)> _build;
    // Empty until the first build, so the first refresh runs in full even for a default state such
    // as a hidden record button.
    std::optional<State> _builtFor;
    QPointer<QWidget> _button;
};

} // namespace

QWidget* voiceCallSlot(FFI* ffi) {
    const QPointer<FFI> session = ffi;
    auto* slot = new RebuildingSlot<VoiceCallButton>(
        [session] { return session ? voiceCallButton(session) : VoiceCallButton::none; },
        [session](const VoiceCallButton& button) -> QWidget* {
            if (!session) return nullptr;
            auto* context = session->context();
            switch (button) {
            case VoiceCallButton::waiting:
                return new ToolbarIconButton(ToolbarIconButton::svgIcon(u":/assets/toolbar/call_wait.svg"_qs),
                                             toolbarText(context, u"Waiting"_qs), TileColors::close(), [session] {
                                                 if (session) closeVoiceCall(session);
                                             });
            case VoiceCallButton::connected: {
                auto* voiceCall = new ToolbarSubmenuButton(
                    ToolbarIconButton::svgIcon(u":/assets/toolbar/voice_call.svg"_qs), toolbarText(context, u"Voice call"_qs));
                // The session is looked up on each opening, since the button can outlive it.
                voiceCall->setOpener([session](QWidget* anchor) {
                    if (session) showVoiceCallMenu(anchor, session);
                });
                return voiceCall;
            }
            case VoiceCallButton::none:
                break;
            }
            return nullptr;
        });
    // The slot is also the context object, so the connection ends with it and the captured raw
    // pointer is not used afterwards. The same holds for the record slot's connections.
    QObject::connect(&ffi->chatModel().voiceCallStatus(), &ObservableBase::changed, slot, [slot] { slot->refresh(); });
    return slot;
}

QWidget* recordSlot(FFI* ffi) {
    const QPointer<FFI> session = ffi;
    auto* slot = new RebuildingSlot<RecordButtonState>(
        [session] {
            // A window without the core (in tests) has no recording to offer.
            if (!session || !session->context() || !session->context()->platformFFI().hasBind())
                return RecordButtonState{};
            return recordButtonState(session);
        },
        [session](const RecordButtonState& state) -> QWidget* {
            // A missing session and an invisible state both give no button, which hides the slot.
            if (!session || !state.visible) return nullptr;
            return new ToolbarIconButton(ToolbarIconButton::svgIcon(u":/assets/toolbar/rec.svg"_qs),
                                         toolbarText(session->context(), state.tooltip),
                                         state.recording ? TileColors::close() : TileColors::active(), [session] {
                                             if (session) toggleRecording(session);
                                         });
        });
    QObject::connect(&ffi->recordingModel(), &RecordingModel::changed, slot, [slot] { slot->refresh(); });
    // The recording permission lives in this model, so its signal is needed as well as the
    // recording's own; without it a withdrawn permission would not hide the button.
    QObject::connect(&ffi->ffiModel(), &FfiModel::changed, slot, [slot] { slot->refresh(); });
    return slot;
}
