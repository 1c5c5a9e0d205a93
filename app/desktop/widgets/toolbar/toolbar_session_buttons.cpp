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

namespace {

// A slot whose one button `build` makes anew (or none, which hides the slot) on every `rebuild`.
class RebuildingSlot : public QWidget {
public:
    explicit RebuildingSlot(std::function<QWidget*()> build) : _build(std::move(build)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        rebuild();
    }

    void rebuild() {
        delete _button;
        _button = _build();
        if (_button) layout()->addWidget(_button);
        setVisible(_button != nullptr);
    }

private:
    std::function<QWidget*()> _build;
    QPointer<QWidget> _button;
};

} // namespace

QWidget* voiceCallSlot(FFI* ffi) {
    const QPointer<FFI> session = ffi;
    auto* slot = new RebuildingSlot([session]() -> QWidget* {
        if (!session) return nullptr;
        auto* context = session->context();
        switch (voiceCallButton(session)) {
        case VoiceCallButton::waiting:
            return new ToolbarIconButton(ToolbarIconButton::svgIcon(u":/assets/toolbar/call_wait.svg"_qs),
                                         toolbarText(context, u"Waiting"_qs), TileColors::close(), [session] {
                                             if (session) closeVoiceCall(session);
                                         });
        case VoiceCallButton::connected: {
            auto* button = new ToolbarSubmenuButton(ToolbarIconButton::svgIcon(u":/assets/toolbar/voice_call.svg"_qs),
                                                    toolbarText(context, u"Voice call"_qs));
            button->setOpener([session](QWidget* anchor) {
                if (session) showVoiceCallMenu(anchor, session);
            });
            return button;
        }
        case VoiceCallButton::none:
            break;
        }
        return nullptr;
    });
    QObject::connect(&ffi->chatModel().voiceCallStatus(), &ObservableBase::changed, slot, [slot] { slot->rebuild(); });
    return slot;
}

QWidget* recordSlot(FFI* ffi) {
    const QPointer<FFI> session = ffi;
    auto* slot = new RebuildingSlot([session]() -> QWidget* {
        // A window without the core (in tests) has no recording to offer.
        if (!session || !session->context() || !session->context()->platformFFI().hasBind()) return nullptr;
        const auto state = recordButtonState(session);
        if (!state.visible) return nullptr;
        return new ToolbarIconButton(ToolbarIconButton::svgIcon(u":/assets/toolbar/rec.svg"_qs),
                                     toolbarText(session->context(), state.tooltip),
                                     state.recording ? TileColors::close() : TileColors::active(), [session] {
                                         if (session) toggleRecording(session);
                                     });
    });
    QObject::connect(&ffi->recordingModel(), &RecordingModel::changed, slot, [slot] { slot->rebuild(); });
    QObject::connect(&ffi->ffiModel(), &FfiModel::changed, slot, [slot] { slot->rebuild(); });
    return slot;
}
