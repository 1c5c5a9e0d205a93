// The display menu's check and radio entries: display and cursor toggles, codec, image quality, view
// style, privacy mode and virtual displays; and the keyboard menu's toggles.
#include "common/toolbar/toolbar_menu_entries.h"

#include "common/core_facts_cache.h"
#include "common/screen_placement.h"
#include "common/shared_state.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor_model.h"
#include "models/relative_mouse_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;
using After = std::function<QCoro::Task<>(QPointer<FFI>)>;

// Gives handlers with nothing to await a finished task to return, so a lambda that is not itself a
// coroutine can still yield a QCoro::Task<> on each path.
QCoro::Task<> done() {
    co_return;
}

// Falls back to the untranslated text while the session has no window context or the context has
// no UI yet.
QString tr(FFI* ffi, const QString& text) {
    auto* context = ffi->context();
    return context && context->ui() ? context->ui()->tr(text) : text;
}

// The parameters are taken by value, so the coroutine frame owns its copies and can resume after
// the menu entry and its lambda are gone. The value only tells that a choice was made: the core
// call flips whatever it holds instead of storing the value. The session may be destroyed during
// an await, hence the second check before the follow-up runs.
QCoro::Task<> toggleOption(QPointer<FFI> session, QString option, std::optional<bool> value, After after) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionToggleOption(session->sessionId(), option);
    if (session && after) co_await after(session);
}

// A per-peer session option: checked by the core's value, flipped by a toggle.
TToggleMenu optionToggle(FFI* ffi, const QString& label, const QString& option, bool lockedInViewOnly,
                         After after = {}) {
    TToggleMenu entry{tr(ffi, label), ffi->context()->core().sessionGetToggleOptionSync(ffi->sessionId(), option)};
    // An entry without a handler still shows its state but cannot change it. That happens only
    // when the option is marked as locked and the session is view-only; either condition alone
    // leaves the handler in place.
    if (!(lockedInViewOnly && ffi->ffiModel().viewOnly())) {
        QPointer<FFI> session = ffi;
        entry.onChanged = [session, option, after](std::optional<bool> value) {
            return toggleOption(session, option, value, after);
        };
    }
    return entry;
}

// The member pointer lets one body serve the options stored as "Y" or "N". Unlike toggleOption it
// writes the chosen state, so repeating the same choice does not flip it back.
QCoro::Task<> setYesNo(QPointer<FFI> session, std::optional<bool> value,
                       QCoro::Task<> (QuorvaneImpl::*setter)(const QUuid&, const QString&)) {
    if (!value || !session) co_return;
    co_await (session->context()->core().*setter)(session->sessionId(), *value ? u"Y"_qs : u"N"_qs);
}

// Tests presence alone; the value under the key is not looked at, so even a false value counts as
// present.
bool hasAdditionKey(const PeerInfo& info, const char* key) {
    return info.platformAdditions.is_object() && info.platformAdditions.contains(key);
}

// Flips the option and then reads it back, because the flip ignores the chosen value and the
// core's answer is what the shared state must show. That state is found by peer id, and
// toolbarCursor takes its check mark from it.
QCoro::Task<> toggleShowRemoteCursor(QPointer<FFI> session, QString peerId, std::optional<bool> value) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionToggleOption(session->sessionId(), u"show-remote-cursor"_qs);
    if (!session) co_return;
    ShowRemoteCursorState::find(session->context()->registry(), peerId)
        .set(session->context()->core().sessionGetToggleOptionSync(session->sessionId(), u"show-remote-cursor"_qs));
}

// Switches the remote cursor on and records it in the shared state.
QCoro::Task<> forceShowRemoteCursor(QPointer<FFI> session, QString peerId) {
    // The true passed here only satisfies the test for a value; the call underneath flips the
    // option. It therefore switches the cursor on only from the off state, and callers must know
    // that it is off.
    co_await toggleShowRemoteCursor(session, peerId, true);
}

// Publishes the new follow state as the lock on the remote cursor entry: while the lock is true,
// toolbarCursor builds "Show remote cursor" without a handler. The session is checked again before
// the registry is reached through it.
QCoro::Task<> toggleFollowRemoteCursor(QPointer<FFI> session, QString peerId, bool shown, std::optional<bool> value) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionToggleOption(session->sessionId(), u"follow-remote-cursor"_qs);
    if (!session) co_return;
    auto& core = session->context()->core();
    ShowRemoteCursorLockState::find(session->context()->registry(), peerId)
        .set(core.sessionGetToggleOptionSync(session->sessionId(), u"follow-remote-cursor"_qs));
    if (!shown) co_await forceShowRemoteCursor(session, peerId);
}

// The core option is flipped in any case, but the observable is updated only if one is registered
// for this peer. The registration test has to come before find.
QCoro::Task<> toggleZoomCursor(QPointer<FFI> session, QString peerId, std::optional<bool> value) {
    if (!value || !session) co_return;
    const QString option = QString::fromLatin1(kZoomCursorOption);
    co_await session->context()->core().sessionToggleOption(session->sessionId(), option);
    if (!session) co_return;
    auto& registry = session->context()->registry();
    if (registry.isRegistered<Observable<bool>>(PeerBoolOption::tag(option, peerId)))
        PeerBoolOption::find(registry, option, peerId)
            .set(session->context()->core().sessionGetToggleOptionSync(session->sessionId(), option));
}

QCoro::Task<> setReverseWheel(QPointer<FFI> session, std::optional<bool> value) {
    co_await setYesNo(session, value, &QuorvaneImpl::sessionSetReverseMouseWheel);
}

// The preference is stored first because sessionChangePreferCodec receives no codec; it can only
// act on what the core already holds. Swapping the two calls would apply the previous preference.
QCoro::Task<> chooseCodec(QPointer<FFI> session, std::optional<QString> value) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionPeerOption(session->sessionId(), u"codec-preference"_qs, *value);
    if (session) co_await session->context()->core().sessionChangePreferCodec(session->sessionId());
}

QCoro::Task<> chooseImageQuality(QPointer<FFI> session, ToolbarPrompts* prompts, std::optional<QString> value) {
    if (!value || !session) co_return;
    // The task is kept so that the dialog can be opened between making the request and awaiting
    // it. Nothing touches the session after the await, so no second check is needed.
    auto stored = session->context()->core().sessionSetImageQuality(session->sessionId(), *value);
    if (*value == u"custom"_qs) prompts->customImageQuality(); // without waiting for the store
    co_await std::move(stored);
}

// The canvas is refreshed only after the core has taken the new style, and only if the session
// outlived that wait.
QCoro::Task<> chooseViewStyle(QPointer<FFI> session, std::optional<QString> value) {
    if (!value || !session) co_return;
    co_await session->context()->core().sessionSetViewStyle(session->sessionId(), *value);
    if (session) co_await session->canvasModel().updateViewStyle();
}

// The switch time is recorded before the request goes out, so it is already set while the core is
// working. The legacy path flips one plain option and ignores both implKey and on; the other path
// names the implementation and the wanted state.
QCoro::Task<> togglePrivacyMode(QPointer<FFI> session, QString implKey, bool on, bool legacyOption) {
    if (!session) co_return;
    PrivacyModeSwitchTime::of(session->context()).touch();
    if (legacyOption)
        co_await session->context()->core().sessionToggleOption(session->sessionId(), u"privacy-mode"_qs);
    else
        co_await session->context()->core().sessionTogglePrivacyMode(session->sessionId(), implKey, on);
}

// Privacy mode may be switched on only where the peer keeps showing the chosen display.
bool privacyModeDisplayCheck(FFI* ffi, const QString& implKey, bool on, ToolbarPrompts* prompts) {
    // Switching off is not tied to a display, so it passes without a prompt.
    if (!on) return true;
    const auto& info = ffi->ffiModel().peerInfo();
    if (allowDisplaySwitchInPrivacyMode(ffi->context(), info, implKey)) return true;
    // Display indexes start at 0, so index 0 is the "Display 1" named in the message. For example,
    // a Linux peer showing index 1 gets the message and false, while the same peer at index 0
    // passes unless the session is a multi-UI one.
    if (info.currentDisplay == 0 && !ffi->context()->core().sessionIsMultiUiSession(ffi->sessionId())) return true;
    prompts->msgBox(u"custom-nook-nocancel-hasclose"_qs, u"info"_qs, u"Please switch to Display 1 first"_qs);
    return false;
}

// The display check runs for the chosen state; the switch sends `on`.
QCoro::Task<> switchPrivacyMode(QPointer<FFI> session, ToolbarPrompts* prompts, QString implKey, bool chosen,
                                bool on, bool legacyOption) {
    // The two flags differ when there is a single implementation: choosing false skips the display
    // check, yet the state sent still comes from whether privacy mode was active when the menu was
    // built.
    if (!session || !privacyModeDisplayCheck(session, implKey, chosen, prompts)) co_return;
    co_await togglePrivacyMode(session, implKey, on, legacyOption);
}

// The callback may be left empty and is tested first, since calling an empty std::function throws.
// It runs after the core call has completed, so it can react to the finished change.
QCoro::Task<> toggleVirtualDisplay(QPointer<FFI> session, int index, bool on, std::function<void()> after) {
    if (!session) co_return;
    co_await session->context()->core().sessionToggleVirtualDisplay(session->sessionId(), index, on);
    if (after) after();
}

} // namespace

// Entries are appended in the order in which the menu lists them. The peer id is taken by value
// because the coroutine can outlive the caller's string. The references to the model and peer info
// belong to the session and are valid only while it lives, so they must not be used after an await
// until the QPointer has been tested.
QCoro::Task<QList<TToggleMenu>> toolbarDisplayToggle(FFI* ffi, QString peerId) {
    QPointer<FFI> session = ffi;
    auto* context = ffi->context();
    auto& model = ffi->ffiModel();
    const auto& info = model.peerInfo();
    const bool isDefault = isDefaultSession(*ffi);
    const bool keyboard = model.keyboard();
    QList<TToggleMenu> entries;

    // The monitor model is told to check the option again after the flip; without this follow-up
    // only the core would know about the change.
    entries << optionToggle(ffi, u"Show quality monitor"_qs, u"show-quality-monitor"_qs, false,
                            [](QPointer<FFI> s) { return s->qualityMonitorModel().checkShowQualityMonitor(s->sessionId()); });
    if (isDefault && model.permission(u"audio"_qs))
        entries << optionToggle(ffi, u"Mute"_qs, u"disable-audio"_qs, false);
    if (isDefault && keyboard && model.permission(u"file"_qs)) {
        // Peers before 1.2.4 are judged by platform alone, while later ones must announce the
        // feature and the local core must have it too. A 1.2.3 Windows peer gets the entry and a
        // 1.2.3 Linux peer does not; a 1.2.4 Linux peer gets it if it sent has_file_clipboard and
        // mainHasFileClipboard is true.
        const bool oldWindows = !peerVersionAtLeast(*ffi, u"1.2.4"_qs) && info.platform == u"Windows"_qs;
        const bool fileClipboard = peerVersionAtLeast(*ffi, u"1.2.4"_qs) && context->core().mainHasFileClipboard() &&
                                   hasAdditionKey(info, "has_file_clipboard");
        if (oldWindows || fileClipboard)
            entries << optionToggle(ffi, u"Enable file copy and paste"_qs, u"enable-file-copy-paste"_qs, true);
    }
    if (isDefault && keyboard && model.permission(u"clipboard"_qs)) {
        auto entry = optionToggle(ffi, u"Disable clipboard"_qs, u"disable-clipboard"_qs, true);
        // In view-only mode the entry shows the clipboard as disabled whatever the stored option
        // says. optionToggle has already left out the handler, so this forced check mark cannot
        // lead to a flip.
        if (model.viewOnly()) entry.value = true;
        entries << entry;
    }
    if (isDefault && keyboard && info.platform != u"Android"_qs)
        entries << optionToggle(ffi, u"Lock after session end"_qs, u"lock-after-session-end"_qs, true);

    // An empty string means that privacy mode is off; otherwise the state holds the key of the
    // active implementation, which is why it can be passed on as implKey.
    const QString privacy = PrivacyModeState::find(context->registry(), peerId).value();
    // Separate windows need freedom to show different displays, so an active privacy mode hides
    // the entry unless its implementation allows switching. The peer must also have at least two
    // displays and the user default for the monitors toolbar must be "Y".
    if (info.isSupportMultiUiSession &&
        (privacy.isEmpty() || allowDisplaySwitchInPrivacyMode(context, info, privacy)) && info.displays.size() > 1 &&
        context->core().mainGetUserDefaultOption(u"show_monitors_toolbar"_qs) == u"Y"_qs) {
        TToggleMenu entry{tr(ffi, u"Show displays as individual windows"_qs),
                          context->core().sessionGetDisplaysAsIndividualWindows(ffi->sessionId()) == u"Y"_qs};
        entry.onChanged = [session](std::optional<bool> value) {
            return setYesNo(session, value, &QuorvaneImpl::sessionSetDisplaysAsIndividualWindows);
        };
        entries << entry;
    }
    if (info.isSupportMultiUiSession) {
        // This is the one suspension point in the function. The session is tested straight after
        // it, before ffi, the context or the peer info is used again.
        const auto screens = co_await getScreenRectList(context);
        if (!session) co_return {};
        if (screens.size() > 1) {
            TToggleMenu entry{
                tr(ffi, u"Use all my displays for the remote session"_qs),
                context->core().sessionGetUseAllMyDisplaysForTheRemoteSession(ffi->sessionId()) == u"Y"_qs};
            entry.onChanged = [session](std::optional<bool> value) {
                return setYesNo(session, value, &QuorvaneImpl::sessionSetUseAllMyDisplaysForTheRemoteSession);
            };
            entries << entry;
        }
    }
    // The codec is the one the quality monitor currently reports. Before any report it is an empty
    // string, which matches neither name, so the true color entry is left out. Flipping the option
    // makes the core choose its codec again, since the color format bears on that choice.
    const auto codec = ffi->qualityMonitorModel().data().codecFormat.value_or(QString());
    if (peerVersionAtLeast(*ffi, u"1.2.4"_qs) && (codec == u"AV1"_qs || codec == u"VP9"_qs))
        entries << optionToggle(ffi, u"True color (4:4:4)"_qs, u"i444"_qs, false,
                                [](QPointer<FFI> s) { return s->context()->core().sessionChangePreferCodec(s->sessionId()); });
    co_return entries;
}

// Besides listing entries, building this menu can change state: it may release or set the cursor
// lock and may switch the remote cursor on. A caller should not treat it as a pure query.
QCoro::Task<QList<TToggleMenu>> toolbarCursor(FFI* ffi, QString peerId) {
    QPointer<FFI> session = ffi;
    auto* context = ffi->context();
    auto& core = context->core();
    auto& model = ffi->ffiModel();
    const auto& info = model.peerInfo();
    auto& registry = context->registry();
    const bool cursorCapable =
        info.platform != u"Android"_qs && !ffi->canvasModel().cursorEmbedded() && !isWaylandPeer(info);
    const bool multiUi = core.sessionIsMultiUiSession(ffi->sessionId());
    // Following needs one current display among several, so an index of -1 and multi-UI sessions
    // are ruled out along with peers older than 1.2.4.
    const bool followCapable = cursorCapable && peerVersionAtLeast(*ffi, u"1.2.4"_qs) && info.displays.size() > 1 &&
                               info.currentDisplay != -1 && !multiUi;
    QList<TToggleMenu> entries;

    if (cursorCapable) {
        auto& lock = ShowRemoteCursorLockState::find(registry, peerId);
        // In these two cases following is not offered, so a lock left over from it is released.
        // Otherwise "Show remote cursor" would stay without a handler, with no follow entry to
        // unlock it.
        if (info.currentDisplay == -1 || multiUi) lock.set(false);
        TToggleMenu entry{tr(ffi, u"Show remote cursor"_qs), ShowRemoteCursorState::find(registry, peerId).value()};
        if (!model.viewOnly() && !lock.value())
            entry.onChanged = [session, peerId](std::optional<bool> value) {
                return toggleShowRemoteCursor(session, peerId, value);
            };
        entries << entry;
    }
    if (followCapable) {
        const bool follow = core.sessionGetToggleOptionSync(ffi->sessionId(), u"follow-remote-cursor"_qs);
        const bool shown = core.sessionGetToggleOptionSync(ffi->sessionId(), u"show-remote-cursor"_qs);
        ShowRemoteCursorLockState::find(registry, peerId).set(follow);
        // Following goes together with a visible cursor, so a session that has the first without
        // the second is corrected while the menu is built. The test for not shown matters because
        // the call flips the option. It also awaits, hence the session check after it.
        if (follow && !shown) {
            co_await forceShowRemoteCursor(session, peerId);
            if (!session) co_return {};
        }
        TToggleMenu entry{tr(ffi, u"Follow remote cursor"_qs), follow};
        entry.onChanged = [session, peerId, shown](std::optional<bool> value) {
            return toggleFollowRemoteCursor(session, peerId, shown, value);
        };
        entries << entry;
        entries << optionToggle(ffi, u"Follow remote window focus"_qs, u"follow-remote-window"_qs, false);
    }
    if (info.platform != u"Android"_qs) {
        // A missing style becomes an empty string and counts as not original, so the zoom entry is
        // then offered. Only a stored "original" hides it.
        const auto style = co_await core.sessionGetViewStyle(ffi->sessionId());
        if (!session) co_return {};
        if (style.value_or(QString()) != u"original"_qs) {
            const QString option = QString::fromLatin1(kZoomCursorOption);
            // Without a registered observable the entry shows as off; find is reached only after
            // the registration test.
            bool zoom = false;
            if (registry.isRegistered<Observable<bool>>(PeerBoolOption::tag(option, peerId)))
                zoom = PeerBoolOption::find(registry, option, peerId).value();
            TToggleMenu entry{tr(ffi, u"Zoom cursor"_qs), zoom};
            entry.onChanged = [session, peerId](std::optional<bool> value) {
                return toggleZoomCursor(session, peerId, value);
            };
            entries << entry;
        }
    }
    co_return entries;
}

QList<TToggleMenu> toolbarKeyboardToggles(FFI* ffi) {
    auto& model = ffi->ffiModel();
    const auto& info = model.peerInfo();
    auto& core = ffi->context()->core();
    const bool keyboard = model.keyboard();
    QPointer<FFI> session = ffi;
    QList<TToggleMenu> entries;
    if (keyboard && info.platform == u"Mac OS"_qs)
        entries << optionToggle(ffi, u"Swap control-command key"_qs, u"allow_swap_key"_qs, true);
    // Relative mode sends input, so it is offered only with keyboard permission and outside
    // view-only mode, and only where the input model supports it.
    if (isDefaultSession(*ffi) && keyboard && !model.viewOnly() && ffi->inputModel().isRelativeMouseModeSupported()) {
        TToggleMenu entry{tr(ffi, u"Relative mouse mode"_qs), ffi->inputModel().relativeMouseMode.value()};
        entry.onChanged = [session](std::optional<bool> value) {
            if (value && session) {
                auto& observable = session->inputModel().relativeMouseMode;
                // The old value is taken before the call so that the observable can be put back
                // when setRelativeMouseMode returns false. The check mark then does not claim a
                // mode that was refused.
                const bool before = observable.value();
                if (!session->inputModel().setRelativeMouseMode(*value)) observable.set(before);
            }
            return done();
        };
        entries << entry;
    }
    if (keyboard) {
        // The session's own answer wins and the user default fills in only for an empty one. A
        // session value of "N" with a default of "Y" gives an unchecked entry, while an empty
        // session value with the same default gives a checked one.
        auto reverse = core.sessionGetReverseMouseWheelSync(ffi->sessionId()).value_or(QString());
        if (reverse.isEmpty()) reverse = core.mainGetUserDefaultOption(u"reverse_mouse_wheel"_qs);
        TToggleMenu entry{tr(ffi, u"Reverse mouse wheel"_qs), reverse == u"Y"_qs};
        if (!model.viewOnly())
            entry.onChanged = [session](std::optional<bool> value) { return setReverseWheel(session, value); };
        entries << entry;
        entries << optionToggle(ffi, u"swap-left-right-mouse"_qs, u"swap-left-right-mouse"_qs, true);
    }
    return entries;
}

// Gathers the alternatives and the stored preference with two awaits, testing the session after
// each. An empty list means that there is no choice to show, either because the answer could not
// be read or because no alternative is available.
QCoro::Task<QList<TRadioMenu>> toolbarCodec(FFI* ffi) {
    QPointer<FFI> session = ffi;
    auto& core = ffi->context()->core();
    const QString alternatives = co_await core.sessionAlternativeCodecs(ffi->sessionId());
    if (!session) co_return {};
    const QString preference =
        (co_await session->context()->core().sessionGetOption(session->sessionId(), u"codec-preference"_qs))
            .value_or(QString());
    if (!session) co_return {};
    bool vp8 = false, av1 = false, h264 = false, h265 = false;
    try {
        const auto json = Json::parse(alternatives.toStdString());
        // A missing key counts as unsupported, so a core that does not mention a codec merely
        // loses that entry. A value of the wrong type ends in the catch below and drops the whole
        // list.
        const auto flag = [&json](const char* key) {
            if (!json.contains(key)) return false;
            return json.at(key).get<bool>(); // throws for a value that is not a boolean
        };
        vp8 = flag("vp8");
        av1 = flag("av1");
        h264 = flag("h264");
        h265 = flag("h265");
    } catch (const std::exception&) {
        qvLog(u"Show Codec Preference err="_qs + currentExceptionLogText());
        co_return {};
    }
    // VP9 is added without a flag, so with no alternative beside it there is nothing to choose
    // between.
    if (!(vp8 || av1 || h264 || h265)) co_return {};

    QList<TRadioMenu> entries;
    const auto onChanged = [session](std::optional<QString> value) { return chooseCodec(session, value); };
    QString autoLabel = tr(session, u"Auto"_qs);
    const auto format = session->qualityMonitorModel().data().codecFormat;
    // The codec in use is added only when "auto" is the stored preference, for example "Auto
    // (VP9)". With an empty preference or no reported codec the plain label stays.
    if (preference == u"auto"_qs && format && !format->isEmpty()) autoLabel += u" ("_qs + *format + u")"_qs;
    entries << TRadioMenu{autoLabel, u"auto"_qs, preference, onChanged};
    // Capturing by reference is fine here because the lambda is called only within this function
    // and no await follows. onChanged is copied into each entry.
    const auto add = [&entries, &preference, &onChanged](bool shown, const char* label, const char* value) {
        if (shown)
            entries << TRadioMenu{QString::fromLatin1(label), QString::fromLatin1(value), preference, onChanged};
    };
    add(vp8, "VP8", "vp8");
    // For {"vp8": false, "h264": true} the list becomes Auto, VP9, H264.
    add(true, "VP9", "vp9");
    add(av1, "AV1", "av1");
    add(h264, "H264", "h264");
    add(h265, "H265", "h265");
    co_return entries;
}

QCoro::Task<QList<TRadioMenu>> toolbarImageQuality(FFI* ffi, QString, ToolbarPrompts* prompts) {
    QPointer<FFI> session = ffi;
    // A missing quality becomes an empty string, which equals none of the four values below.
    const QString quality = (co_await ffi->context()->core().sessionGetImageQuality(ffi->sessionId())).value_or(QString());
    if (!session) co_return {};
    // The handler keeps the raw prompts pointer, so the prompts object has to outlive the menu
    // entries and the tasks they start.
    const auto onChanged = [session, prompts](std::optional<QString> value) {
        return chooseImageQuality(session, prompts, value);
    };
    QList<TRadioMenu> entries;
    // The first element spells out std::pair to fix the element type; the braced ones after it
    // convert to that type.
    for (const auto& [label, value] : {std::pair{u"Good image quality"_qs, u"best"_qs},
                                       {u"Balanced"_qs, u"balanced"_qs},
                                       {u"Optimize reaction time"_qs, u"low"_qs},
                                       {u"Custom"_qs, u"custom"_qs}})
        entries << TRadioMenu{tr(session, label), value, quality, onChanged};
    co_return entries;
}

// Each entry carries its own value together with the current style, read once when the menu is
// built. A later change shows only after the list has been built again.
QCoro::Task<QList<TRadioMenu>> toolbarViewStyle(FFI* ffi) {
    QPointer<FFI> session = ffi;
    const QString style = (co_await ffi->context()->core().sessionGetViewStyle(ffi->sessionId())).value_or(QString());
    if (!session) co_return {};
    const auto onChanged = [session](std::optional<QString> value) { return chooseViewStyle(session, value); };
    QList<TRadioMenu> entries;
    for (const auto& [label, value] : {std::pair{u"Scale original"_qs, u"original"_qs},
                                       {u"Scale adaptive"_qs, u"adaptive"_qs},
                                       {u"Scale custom"_qs, u"custom"_qs}})
        entries << TRadioMenu{tr(session, label), value, style, onChanged};
    co_return entries;
}

QList<TToggleMenu> toolbarPrivacyMode(const Observable<QString>& privacyModeState, FFI* ffi,
                                      ToolbarPrompts* prompts) {
    const QString active = privacyModeState.value();
    auto& model = ffi->ffiModel();
    const bool permitted = model.permission(u"privacy_mode"_qs);
    // Without permission the menu still appears while privacy mode is active, so that the user can
    // switch it off.
    if (!permitted && active.isEmpty()) return {};
    QPointer<FFI> session = ffi;
    const bool viewOnly = model.viewOnly();
    const auto& additions = model.peerInfo().platformAdditions;
    const auto impls = additions.is_object() ? additions.find("supported_privacy_mode_impl") : additions.end();

    // Builds the single generic entry used when there is no choice of implementation. It captures
    // locals by reference and must not leave this function, whereas the handler inside copies what
    // it needs. The active key is copied as well, so the direction of the switch is fixed when the
    // menu is built.
    const auto defaultEntry = [&](const QString& key, bool legacyOption) {
        TToggleMenu entry{tr(ffi, u"Privacy mode"_qs), !active.isEmpty()};
        if (!viewOnly && (permitted || !active.isEmpty()))
            entry.onChanged = [session, prompts, key, legacyOption, active](std::optional<bool> value) {
                if (!value) return done();
                // One implementation: on while off, off while on, whatever was chosen.
                return switchPrivacyMode(session, prompts, key, *value, active.isEmpty(), legacyOption);
            };
        return entry;
    };
    // A peer that lists no implementations is driven through the plain option. The key given here
    // then serves only the display check, since togglePrivacyMode ignores it on the legacy path.
    if (!additions.is_object() || impls == additions.end())
        return {defaultEntry(u"privacy_mode_impl_mag"_qs, true)};
    // Each usable item is a key followed by a display name. Items of another shape are skipped one
    // by one, so a malformed item does not cost the others; a value that is not an array leaves
    // the list empty and yields no menu.
    QList<std::pair<QString, QString>> pairs;
    if (impls->is_array())
        for (const auto& pair : *impls)
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                pairs << std::pair{QString::fromStdString(pair[0].get<std::string>()),
                                   QString::fromStdString(pair[1].get<std::string>())};
    if (pairs.isEmpty()) return {};
    // A lone implementation is shown under the generic label, and its own name is dropped.
    if (pairs.size() == 1) return {defaultEntry(pairs.first().first, false)};

    QList<TToggleMenu> entries;
    for (const auto& [key, name] : pairs) {
        // Without permission only the active implementation is listed, as switching it off is all
        // that remains possible.
        if (!permitted && key != active) continue;
        TToggleMenu entry{tr(ffi, name), active == key};
        if (!viewOnly && (permitted || active == key))
            entry.onChanged = [session, prompts, implKey = key, permitted](std::optional<bool> value) {
                // Repeats the permission rule for the chosen direction: an entry kept for
                // switching off must not be used to switch on again.
                if (!value || (*value && !permitted)) return done();
                return switchPrivacyMode(session, prompts, implKey, *value, *value, false);
            };
        entries << entry;
    }
    return entries;
}

// Decides by platform, implementation and version whether the shown display may change while
// privacy mode is on. macOS peers pass at any version. Windows peers need one of the two listed
// keys and at least 1.4.8: privacy_mode_impl_mag passes at 1.4.8 but not at 1.4.7. Other platforms
// are refused.
bool allowDisplaySwitchInPrivacyMode(WindowContext* context, const PeerInfo& peerInfo, const QString& implKey) {
    if (peerInfo.platform == u"Mac OS"_qs) return true;
    if (peerInfo.platform != u"Windows"_qs) return false;
    const bool mode1 = implKey == u"privacy_mode_impl_mag"_qs || implKey == u"privacy_mode_impl_exclude_from_capture"_qs;
    return mode1 && versionCmp(context, peerInfo.version, u"1.4.8"_qs) >= 0;
}

namespace {
// Returns an empty string when the additions are no object, the key is absent or its value is not
// a string, so callers can compare the result without checking further.
QString iddImpl(const PeerInfo& info) {
    const auto& additions = info.platformAdditions;
    if (!additions.is_object()) return {};
    const auto it = additions.find("idd_impl");
    return it != additions.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

// A true result also guarantees that the platform additions are an object, because iddImpl could
// not have matched a name otherwise. getVirtualDisplayMenuChildren relies on this.
bool showVirtualDisplayMenu(FFI* ffi) {
    const auto& info = ffi->ffiModel().peerInfo();
    const QString impl = iddImpl(info);
    return info.platform == u"Windows"_qs && info.isInstalled() &&
           (impl == u"quorvane_idd"_qs || impl == u"amyuni_idd"_qs);
}

std::optional<VirtualDisplayEntries> getVirtualDisplayMenuChildren(FFI* ffi, const QString& peerId,
                                                                  std::function<void()> afterChange) {
    // Past this test the driver is one of two known names, so the else branch below can only mean
    // amyuni_idd.
    if (!showVirtualDisplayMenu(ffi)) return std::nullopt;
    const auto& info = ffi->ffiModel().peerInfo();
    // While privacy mode is on, the entries still show what is plugged in, but all handlers are
    // left empty.
    const bool privacyOn = !PrivacyModeState::find(ffi->context()->registry(), peerId).value().isEmpty();
    QPointer<FFI> session = ffi;
    // Returns a handler for a fixed index and direction. It copies the session pointer and
    // callback, so the handler stays usable after this function has returned.
    const auto toggle = [session, afterChange](int index, bool on) {
        return [session, afterChange, index, on] { return toggleVirtualDisplay(session, index, on, afterChange); };
    };
    VirtualDisplayEntries result;
    result.plugOutAll.label = tr(ffi, u"Plug out all"_qs);
    const auto& additions = info.platformAdditions;
    if (iddImpl(info) == u"quorvane_idd"_qs) {
        QList<int> plugged;
        if (const auto it = additions.find("quorvane_virtual_displays"); it != additions.end() && it->is_array())
            for (const auto& number : *it)
                if (number.is_number_integer()) plugged << number.get<int>();
        // Four entries numbered from 1 are listed whatever the peer reports, so unplugged ones can
        // be switched on. A reported list of [1, 3] checks the first and third; numbers outside 1
        // to 4 get no entry.
        for (int number = 1; number <= 4; ++number) {
            TToggleMenu entry{tr(ffi, u"Virtual display"_qs) + u' ' + QString::number(number), plugged.contains(number)};
            if (!privacyOn)
                entry.onChanged = [session, afterChange, number](std::optional<bool> value) {
                    if (!value) return done();
                    return toggleVirtualDisplay(session, number, *value, afterChange);
                };
            result.displays << entry;
        }
        // Index -1 with off addresses all virtual displays at once, in contrast to the numbered
        // calls above.
        if (!privacyOn) result.plugOutAll.onPressed = toggle(-1, false);
    } else {
        // This driver reports a count instead of numbers, so displays are added and removed with
        // index 0 and cannot be picked singly. A missing or non-integer count is taken as 0.
        int count = 0;
        if (const auto it = additions.find("amyuni_virtual_displays"); it != additions.end() && it->is_number_integer())
            count = it->get<int>();
        result.count = count;
        // The limits are 0 and 4. With a count of 0 only adding is offered, with 4 only removing
        // and plugging out all, and with 2 all three.
        if (!privacyOn && count != 0) result.remove = toggle(0, false);
        if (!privacyOn && count != 4) result.add = toggle(0, true);
        if (!privacyOn && count != 0) result.plugOutAll.onPressed = toggle(-1, false);
    }
    return result;
}
