/*
 * Reads and writes the chosen audio input and hosts a widget that shows the choice. The
 * constructor starts load(), which awaits the device list and the current device, then passes both
 * to the builder with a callback that stores a new choice through setDevice. The default device is
 * stored as "" and swapped for its label on reading and back on writing. The window or the widget
 * can go away during an await, so QPointers are checked after resuming.
 */
#include "common/widgets/audio_input.h"

#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QVBoxLayout>

namespace {
const QString kAudioInputOption = u"audio-input"_qs;

QString uiText(WindowContext* context, const QString& text) {
    return context && context->ui() ? context->ui()->tr(text) : text;
}
} // namespace

AudioInput::AudioInput(WindowContext* context, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent)
    : QWidget(parent), _context(context), _builder(std::move(builder)), _isCm(isCm), _isVoiceCall(isVoiceCall) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    detach(load(), u"AudioInput: "_qs);
}

QString AudioInput::getDefault(WindowContext* context) {
    return context->core().mainAudioSupportLoopback() ? uiText(context, u"System Sound"_qs) : QString();
}

QCoro::Task<QString> AudioInput::getAudioInput(WindowContext* context, bool isCm, bool isVoiceCall) {
    if (isVoiceCall) co_return co_await context->core().getVoiceCallInputDevice(isCm);
    co_return co_await context->core().mainGetOption(kAudioInputOption);
}

QCoro::Task<QString> AudioInput::getValue(WindowContext* context, bool isCm, bool isVoiceCall) {
    QPointer<WindowContext> self = context;
    const QString stored = co_await getAudioInput(context, isCm, isVoiceCall);
    if (!self) co_return stored;
    // Without loopback support the default is "" as well, so an empty stored value stays empty.
    co_return stored.isEmpty() ? getDefault(self) : stored;
}

QCoro::Task<AudioDevicesInfo> AudioInput::getDevicesInfo(WindowContext* context, bool isCm, bool isVoiceCall) {
    QPointer<WindowContext> self = context;
    QStringList devices = co_await context->core().mainGetSoundInputs();
    if (!self) co_return AudioDevicesInfo{devices, {}};
    // The same translated label as in getDefault, so the entry equals the current value when
    // nothing is stored.
    if (self->core().mainAudioSupportLoopback()) devices.prepend(uiText(self, u"System Sound"_qs));
    const QString current = co_await getValue(self, isCm, isVoiceCall);
    co_return AudioDevicesInfo{devices, current};
}

QCoro::Task<> AudioInput::setDevice(WindowContext* context, QString device, bool isCm, bool isVoiceCall) {
    // With loopback, choosing "System Sound" in the interface language stores ""; a device named
    // "Mic" is stored as "Mic".
    if (device == getDefault(context)) device.clear();
    if (isVoiceCall)
        co_await context->core().setVoiceCallInputDevice(isCm, device);
    else
        co_await context->core().mainSetOption(kAudioInputOption, device);
}

QCoro::Task<> AudioInput::load() {
    QPointer<AudioInput> self = this;
    AudioDevicesInfo info;
    try {
        info = co_await getDevicesInfo(_context, _isCm, _isVoiceCall);
    } catch (const std::exception&) {
        qvLog(u"AudioInput: "_qs + currentExceptionLogText());
        co_return;
    }
    // `self` is tested first, since the other conditions read members of the widget.
    if (!self || !_context || info.devices.isEmpty() || !_builder) co_return;
    // The flags are copied and the widget is held weakly, so a call after its destruction does
    // nothing.
    const auto choose = [self, isCm = _isCm, isVoiceCall = _isVoiceCall](const QString& device) {
        if (!self || !self->_context) return;
        detach(setDevice(self->_context, device, isCm, isVoiceCall), u"AudioInput.setDevice: "_qs);
    };
    _content = _builder(info.devices, info.current, choose);
    if (_content) layout()->addWidget(_content);
}
