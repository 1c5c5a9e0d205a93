// The keyboard menu's entries: keyboard modes, input sources, view mode and showing my cursor.
#include "common/toolbar/toolbar_menu_entries.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

QString tr(FFI* ffi, const QString& text) {
    auto* context = ffi->context();
    return context && context->ui() ? context->ui()->tr(text) : text;
}

// The mode is stored first and the input model updated afterwards, so that the model picks up the
// new mode and not the old one.
QCoro::Task<> setKeyboardMode(QPointer<FFI> session, std::optional<QString> value) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionSetKeyboardMode(session->sessionId(), *value);
    if (session) co_await session->inputModel().updateKeyboardMode();
}

// The source may restrict which keyboard modes can be used, as toolbarKeyboardModes shows. The
// desktop mode is therefore checked against the new source before the input model refreshes its
// own mode. The session is tested after each await that is followed by more work.
QCoro::Task<> setInputSource(QPointer<FFI> session, std::optional<QString> value) {
    if (!value || !session) co_return;
    co_await session->context()->stateGlobal().setInputSource(session->sessionId().toString(QUuid::WithoutBraces),
                                                              *value);
    if (!session) co_return;
    co_await session->ffiModel().checkDesktopKeyboardMode();
    if (session) co_await session->inputModel().updateKeyboardMode();
}

// Toggles a session option and reads it back (`fallback` when the core answers nothing).
QCoro::Task<bool> toggleAndRead(QPointer<FFI> session, QString option, bool fallback) {
    // The caller must pass a live session, as it is used here without a test. If the session goes
    // away during the flip, the fallback is returned, so callers still have to check the session
    // themselves.
    co_await session->context()->core().sessionToggleOption(session->sessionId(), option);
    if (!session) co_return fallback;
    const auto value = co_await session->context()->core().sessionGetToggleOption(session->sessionId(), option);
    co_return value.value_or(fallback);
}

// The model takes the state read back from the core, not the chosen one, since the option is
// flipped and not set. show-my-cursor is then read again so that the model also follows the core
// on that option after the switch.
QCoro::Task<> setViewMode(QPointer<FFI> session, QString peerId, std::optional<bool> value) {
    if (!value || !session) co_return;
    const bool viewOnly = co_await toggleAndRead(session, u"view-only"_qs, *value);
    if (!session) co_return;
    session->ffiModel().setViewOnly(peerId, viewOnly);
    const auto showMyCursor =
        co_await session->context()->core().sessionGetToggleOption(session->sessionId(), u"show-my-cursor"_qs);
    if (session) session->ffiModel().setShowMyCursor(showMyCursor.value_or(*value));
}

QCoro::Task<> setShowMyCursor(QPointer<FFI> session, QString peerId, std::optional<bool> value) {
    if (!value || !session) co_return;
    const bool shown = co_await toggleAndRead(session, u"show-my-cursor"_qs, *value);
    if (!session) co_return;
    session->ffiModel().setShowMyCursor(shown);
    // Showing my cursor to the peer means watching only.
    if (shown && !session->ffiModel().viewOnly()) {
        // The flip is made only after viewOnly() was found false; flipping it while already on
        // would switch view-only off. Hiding the cursor again leaves view-only as it is.
        const bool viewOnly = co_await toggleAndRead(session, u"view-only"_qs, true);
        if (session) session->ffiModel().setViewOnly(peerId, viewOnly);
    }
}

} // namespace

// An unset mode is shown as "legacy". The core reference is taken only after the await and the
// session test, as the supported lambda uses both.
QCoro::Task<QList<TRadioMenu>> toolbarKeyboardModes(FFI* ffi) {
    QPointer<FFI> session = ffi;
    const QString mode =
        (co_await ffi->context()->core().sessionGetKeyboardMode(ffi->sessionId())).value_or(u"legacy"_qs);
    if (!session) co_return {};
    auto& core = session->context()->core();
    const auto supported = [&core, &session](const QString& key) {
        return core.sessionIsKeyboardModeSupported(session->sessionId(), key);
    };
    // With "Input source 2" one mode is offered, map before legacy. If neither is supported, no
    // limit is set and the tests in the loop decide alone.
    std::optional<QString> only;
    if (session->context()->stateGlobal().getInputSource() == u"Input source 2"_qs) {
        if (supported(u"map"_qs))
            only = u"map"_qs;
        else if (supported(u"legacy"_qs))
            only = u"legacy"_qs;
    }
    const bool wayland = isWaylandPeer(session->ffiModel().peerInfo());
    const bool viewOnly = session->ffiModel().viewOnly();
    QList<TRadioMenu> entries;
    for (const auto& [key, label] : {std::pair{u"legacy"_qs, u"Legacy mode"_qs},
                                     {u"map"_qs, u"Map mode"_qs},
                                     {u"translate"_qs, u"Translate mode"_qs}}) {
        // Wayland peers are left with map mode. The conditions add up: if only legacy is supported
        // under "Input source 2", a Wayland peer gets an empty list.
        if ((only && *only != key) || !supported(key) || (key != u"map"_qs && wayland)) continue;
        TRadioMenu entry{tr(session, label), key, mode};
        if (key == u"translate"_qs) entry.label += u" beta"_qs;
        // In view-only mode the modes stay visible with the current one marked, but cannot be
        // changed.
        if (!viewOnly)
            entry.onChanged = [session](std::optional<QString> value) { return setKeyboardMode(session, value); };
        entries << entry;
    }
    co_return entries;
}

QList<TRadioMenu> toolbarInputSources(FFI* ffi) {
    const QString text = ffi->context()->core().mainSupportedInputSource();
    if (text.isEmpty()) return {};
    QList<std::pair<QString, QString>> sources;
    try {
        // Each element must hold a key and a label as strings. at() and get() throw otherwise, so
        // one malformed element discards the whole list and logs the text.
        for (const auto& pair : Json::parse(text.toStdString()))
            sources << std::pair{QString::fromStdString(pair.at(0).get<std::string>()),
                                 QString::fromStdString(pair.at(1).get<std::string>())};
    } catch (const std::exception&) {
        qvLog(u"Failed to decode "_qs + logText(text) + u", "_qs + currentExceptionLogText());
        return {};
    }
    // A single source leaves nothing to choose, so the menu part is omitted.
    if (sources.size() < 2) return {};
    QPointer<FFI> session = ffi;
    const QString current = ffi->context()->stateGlobal().getInputSource();
    const bool viewOnly = ffi->ffiModel().viewOnly();
    QList<TRadioMenu> entries;
    for (const auto& [key, label] : sources) {
        TRadioMenu entry{tr(ffi, label), key, current};
        if (!viewOnly)
            entry.onChanged = [session](std::optional<QString> value) { return setInputSource(session, value); };
        entries << entry;
    }
    return entries;
}

TToggleMenu toolbarViewMode(FFI* ffi, const QString& peerId) {
    TToggleMenu entry{tr(ffi, u"View Mode"_qs), ffi->ffiModel().viewOnly()};
    // A peer older than 1.2.0, or a session without keyboard permission, still shows the entry
    // with its state but gets no handler.
    if (peerVersionAtLeast(*ffi, u"1.2.0"_qs) && ffi->ffiModel().keyboard()) {
        QPointer<FFI> session = ffi;
        entry.onChanged = [session, peerId](std::optional<bool> value) { return setViewMode(session, peerId, value); };
    }
    return entry;
}

// Returns nullopt for other peer platforms, so the caller adds no entry at all. Where it is
// offered, it stays usable in view-only mode, because showing the cursor itself switches that mode
// on.
std::optional<TToggleMenu> toolbarShowMyCursor(FFI* ffi, const QString& peerId) {
    const QString& platform = ffi->ffiModel().peerInfo().platform;
    if (platform != u"Windows"_qs && platform != u"Mac OS"_qs && platform != u"Linux"_qs) return std::nullopt;
    QPointer<FFI> session = ffi;
    TToggleMenu entry{tr(ffi, u"Show my cursor"_qs), ffi->ffiModel().showMyCursor()};
    entry.onChanged = [session, peerId](std::optional<bool> value) { return setShowMyCursor(session, peerId, value); };
    return entry;
}
