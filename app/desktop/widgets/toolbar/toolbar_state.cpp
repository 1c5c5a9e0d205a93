/*
 * Keeps a tab toolbar's pin, collapse and hide flags in step with the core. The pin is read from a
 * local option as JSON during construction and written back on each switch, while collapse and
 * hide are read by an asynchronous `init` that needs the session id. Switching either of those
 * sends a toggle to the core and flips the local flag without waiting for an answer.
 */
#include "desktop/widgets/toolbar/toolbar_state.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
}

ToolbarState::ToolbarState(WindowContext* context, QObject* parent) : QObject(parent), _context(context) {
    loadPin();
}

void ToolbarState::loadPin() {
    // Without a bound core the pin keeps its default, false.
    if (!_context || !_context->platformFFI().hasBind()) return;
    QString text;
    try {
        text = _context->core().getLocalFrontendOption(QString::fromLatin1(kPinOption));
    } catch (...) {
        qvLog(u"Failed to decode toolbar state "_qs + currentExceptionLogText());
        return;
    }
    if (text.isEmpty()) return;
    try {
        const auto json = nlohmann::ordered_json::parse(text.toStdString());
        if (json.is_null()) return;
        // Wrong shapes are thrown into the handler below, so they are logged like a parse error
        // and leave the pin unchanged. {"pin":true} sets it; {} is accepted and changes nothing.
        if (!json.is_object()) throw std::runtime_error("not a map: " + text.toStdString());
        const auto pin = json.find("pin");
        if (pin == json.end()) return;
        if (!pin->is_boolean()) throw std::runtime_error("\"pin\" is not a bool");
        _pin.set(pin->get<bool>());
    } catch (const std::exception&) {
        qvLog(u"Failed to decode toolbar state "_qs + currentExceptionLogText());
    }
}

QCoro::Task<> ToolbarState::init(QUuid sessionId) {
    if (initialized.value() || _initializing || !_context) co_return;
    _initializing = true;
    // The tab may close while the reads are pending; this guard is checked before any member is
    // touched again.
    QPointer<ToolbarState> self = this;
    std::exception_ptr failure;
    bool collapsed = false;
    bool hidden = false;
    try {
        auto& core = _context->core();
        // Both reads run at once; the results come in this order.
        auto collapseRead = core.sessionGetToggleOption(sessionId, u"collapse_toolbar"_qs);
        auto hideRead = core.sessionGetToggleOption(sessionId, u"hide-toolbar"_qs);
        const auto collapseValue = co_await std::move(collapseRead);
        const auto hideValue = co_await std::move(hideRead);
        // An option the core has no value for counts as off.
        collapsed = collapseValue.value_or(false);
        hidden = hideValue.value_or(false);
    } catch (...) {
        // Kept rather than rethrown here, so that the flags below are settled first and listeners
        // waiting for `initialized` are released.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        collapse.set(collapsed);
        hide.set(hidden);
    }
    _initializing = false;
    initialized.set(true);
    if (failure) std::rethrow_exception(failure);
}

void ToolbarState::switchCollapse(const QUuid& sessionId) {
    // The core receives a toggle, not a value, so the two sides agree only if they started equal;
    // switchHide works the same way.
    if (_context && _context->platformFFI().hasBind())
        detach(_context->core().sessionToggleOption(sessionId, u"collapse_toolbar"_qs), u"collapse_toolbar: "_qs);
    collapse.set(!collapse.value());
}

void ToolbarState::switchHide(const QUuid& sessionId) {
    if (_context && _context->platformFFI().hasBind())
        detach(_context->core().sessionToggleOption(sessionId, u"hide-toolbar"_qs), u"hide-toolbar: "_qs);
    hide.set(!hide.value());
}

QCoro::Task<> ToolbarState::switchPin() {
    // The flag changes before the save is awaited, so the toolbar reacts at once and savePin
    // writes the new value.
    _pin.set(!_pin.value());
    co_await savePin();
}

QCoro::Task<> ToolbarState::savePin() {
    if (!_context || !_context->platformFFI().hasBind()) co_return;
    const nlohmann::ordered_json state{{"pin", _pin.value()}};
    co_await _context->core().setLocalFrontendOption(QString::fromLatin1(kPinOption),
                                                     QString::fromStdString(state.dump()));
}
