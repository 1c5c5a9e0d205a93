/*
 * Stores window frames in the local options and puts them back when windows open. A save reads the
 * live state, lets the frame rules choose what to keep and hands it to a per-window debouncer,
 * which writes later or, on a flush, at once; some window types then also write a frame for each
 * peer shown. A restore takes the peer's frame or else the shared one, checks it against the
 * screens and applies it, leaving a session window's maximise and full screen to a timer. Work
 * that can outlast its caller holds the context weakly.
 */
#include "window_position.h"

#include "detach.h"
#include "engine.h"
#include "last_window_position.h"
#include "main_window_manager.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_controls.h"
#include "window_frame_rules.h"
#include "window_frame_save_debouncer.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

const QString kNoWindowIdError = u"Error: windowId cannot be null when saving positions for sub window"_qs;

// Remote-desktop and camera windows also keep a frame per peer.
bool keepsPeerFrames(WindowType type) {
    return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
}

// The full-screen flag of the window being saved: this window's own state, or, when this window saves
// another one, that window's.
bool isFullscreenOf(WindowContext* context, WindowType type, std::optional<int> windowId) {
    if (type == WindowType::Main || windowId == ownWindowId(context))
        return context->stateGlobal().fullscreen().value();
    const auto controller = multiWindowController(context);
    const auto host = controller ? controller->host() : nullptr;
    // The other window's own context is asked first, and its native flag serves only when no
    // context is found. `windowId` may be dereferenced here because the save has already turned
    // away session windows without an id.
    if (const auto other = host ? WindowContext::of(host->engine(*windowId)) : nullptr)
        return other->stateGlobal().fullscreen().value();
    const auto window = windowById(context, *windowId);
    return window && window->isFullscreen();
}

QString numberText(const std::optional<double>& value) {
    return value ? QString::number(*value) : u"null"_qs;
}

QString flagText(bool value) {
    return value ? u"true"_qs : u"false"_qs;
}

// The per-peer frames of a session window: each peer it shows keeps its own normal frame.
QCoro::Task<> savePeerFrames(QPointer<WindowContext> context, QString key, int windowId,
                             LastWindowPosition frame) {
    const auto controller = multiWindowController(context);
    if (!controller) co_return;
    const auto reply = co_await controller->invokeMethod(windowId, u"get_remote_list"_qs, QVariant());
    // The window may have closed while the reply was awaited, so the context is checked again
    // before its core is used.
    if (!context || !reply) co_return;
    auto& facade = context->core();
    // The reply is a comma-separated list of peer ids; skipping empty parts means an empty reply
    // writes nothing.
    for (const auto& peerId : reply->toString().split(u',', Qt::SkipEmptyParts)) {
        const auto peerStored =
            LastWindowPosition::loadFromString(facade.mainGetPeerFrontendOptionSync(peerId, key));
        facade.mainSetPeerFrontendOptionSync(peerId, key, peerFrameToSave(peerStored, frame).toString());
    }
}

// Writes the shared frame first, then those of the peers. The parameters are taken by value
// because the coroutine can still be running after its caller's variables are gone.
QCoro::Task<> storeFrame(QPointer<WindowContext> context, WindowType type, std::optional<int> windowId,
                         LastWindowPosition frame) {
    if (!context) co_return;
    qvLog(u"Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7"_qs.arg(
        windowId ? QString::number(*windowId) : u"null"_qs, numberText(frame.width), numberText(frame.height),
        numberText(frame.offsetWidth), numberText(frame.offsetHeight),
        flagText(frame.isMaximized.value_or(false)), flagText(frame.isFullscreen.value_or(false))));
    const QString key = windowFrameKey(context, type);
    co_await context->core().setLocalFrontendOption(key, frame.toString());
    if (context && keepsPeerFrames(type) && windowId) co_await savePeerFrames(context, key, *windowId, frame);
}

// A delayed write, counted while it runs.
QCoro::Task<> storeDelayedFrame(QPointer<WindowContext> context, QPointer<WindowFrameSaveDebouncer> writes,
                                WindowType type, std::optional<int> windowId, LastWindowPosition frame) {
    if (writes) writes->writeStarted();
    // The guard also runs when the store throws. Without it the count would stay above zero and a
    // flushing save would wait on for this write.
    const auto ended = qScopeGuard([writes] {
        if (writes) writes->writeEnded();
    });
    co_await storeFrame(context, type, windowId, frame);
}

QCoro::Task<> setFullscreenLater(QPointer<WindowContext> context, int windowId) {
    if (!context) co_return;
    // This window switches its own state directly; another window has to be asked through the
    // multi-window layer.
    if (windowId == ownWindowId(context)) {
        context->stateGlobal().setFullscreen(true);
    } else if (const auto controller = multiWindowController(context)) {
        co_await controller->invokeMethod(windowId, u"set_fullscreen"_qs, u"true"_qs);
    }
}

} // namespace

// Shrinks and moves the window only as far as its screen's work area demands. Nothing happens when
// no screen is found or its work area is empty.
void fitWindowToScreen(TopLevelWindow& window) {
    const QRect current = window.frame();
    const auto screen = window.screens().screenFor(current);
    if (!screen || screen->visibleFrame.isEmpty()) return;
    const QRect area = screen->visibleFrame.toAlignedRect();
    // Rounding outwards to whole pixels can push an edge past the area, so the result is cut back
    // to it.
    const QRect fitted = fittedInto(current, area).toAlignedRect().intersected(area);
    if (fitted != current) window.setFrame(fitted);
}

QString windowFrameKey(WindowContext* context, WindowType type) {
    auto& facade = context->core();
    return windowFrameKey(windowFramePrefix(facade.isIncomingOnly(), facade.isOutgoingOnly()), type);
}

// Creates the debouncer on first use and returns the same one afterwards, which lets a flush find
// and replace the delayed write of its window. The registry owns it. A main window saved without
// an id has the tag "Main/", while session window 3 has one ending in "/3".
WindowFrameSaveDebouncer& saveWindowDebounce(WindowContext* context, WindowType type,
                                             std::optional<int> windowId) {
    // One per saved window: saves of different windows never replace each other.
    const QString tag = windowTypeName(type) + u'/' + (windowId ? QString::number(*windowId) : QString());
    auto& registry = context->registry();
    if (auto debouncer = registry.findOrNull<WindowFrameSaveDebouncer>(tag)) return *debouncer;
    return registry.put(std::make_unique<WindowFrameSaveDebouncer>(), tag, /*permanent=*/true);
}

// Without `flush` this ends once the frame is recorded. With it, the call ends only after its own
// write and the delayed writes in flight are done, so a closing window can await it before letting
// its peers go.
QCoro::Task<> saveWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                 bool flush) {
    if (type != WindowType::Main && !windowId) {
        qvLog(kNoWindowIdError);
        co_return;
    }
    auto& facade = context->core();
    const bool isFullscreen = isFullscreenOf(context, type, windowId);

    bool isMaximized = false;
    QRectF liveFrame;
    if (type == WindowType::Main) {
        auto& manager = mainWindowManager(context);
        // The incoming-only edition is never saved as maximised, so its live position and size are
        // stored unless it is full screen.
        isMaximized = !facade.isIncomingOnly() && manager.isMaximized();
        liveFrame = QRectF(manager.position(true), manager.size(true));
    } else {
        const auto window = windowById(context, *windowId);
        if (!window) {
            qvLog(u"Failed to get frame of window %1, it may be hidden"_qs.arg(*windowId));
            co_return;
        }
        isMaximized = window->isMaximized();
        liveFrame = window->frame();
    }

    std::optional<LastWindowPosition> stored;
    // Only a maximised or full-screen window needs the frame stored before; for a normal one the
    // live frame replaces it, and the read is spared.
    if (isMaximized || isFullscreen)
        stored =
            LastWindowPosition::loadFromString(facade.getLocalFrontendOption(windowFrameKey(context, type)));
    const auto frame = frameToSave(stored, liveFrame, isMaximized, isFullscreen);
    // A rejected frame leaves the stored one and any waiting write as they are.
    if (!frame) co_return;

    // Weak pointers, because the delayed write may come due after the window's context or the
    // debouncer has gone.
    const QPointer<WindowContext> self = context;
    const QPointer<WindowFrameSaveDebouncer> writes = &saveWindowDebounce(context, type, windowId);
    if (!flush) {
        writes->record(*frame, false, [self, writes, type, windowId](const LastWindowPosition& last) {
            detach(storeDelayedFrame(self, writes, type, windowId, last),
                   u"Failed to save the window frame: "_qs);
        });
        co_return;
    }
    // A flushing record calls its callback before it returns, so capturing this local by reference
    // holds. It stays empty when the frame is unchanged and no write is waiting, and then there is
    // nothing to await.
    std::optional<QCoro::Task<>> storing;
    writes->record(*frame, true, [self, type, windowId, &storing](const LastWindowPosition& last) {
        storing.emplace(storeFrame(self, type, windowId, last));
    });
    if (storing) co_await std::move(*storing);
    // A delayed write of the same frame may still be asking the window for its peers.
    while (writes && writes->isWriting())
        co_await writes->untilWritesEnded();
}

// Gives true once the main window is placed, and for either kind of window when no saved frame can
// be read. Gives false when restoring is switched off, when a session window has no id, and after
// a session window got its frame.
QCoro::Task<bool> restoreWindowPosition(WindowContext* context, WindowType type, std::optional<int> windowId,
                                        QString peerId, std::optional<int> display) {
    auto& facade = context->core();
    if (!facade.mainGetEnv(u"DISABLE_QUORVANE_RESTORE_WINDOW_POSITION"_qs).isEmpty()) co_return false;
    if (type != WindowType::Main && !windowId) {
        qvLog(kNoWindowIdError);
        co_return false;
    }

    const QString key = windowFrameKey(context, type);
    QString text;
    if (keepsPeerFrames(type) && !peerId.isEmpty()) text = facade.mainGetPeerFrontendOptionSync(peerId, key);
    // A non-empty peer text settles the choice: if it cannot be parsed, the shared frame is not
    // tried.
    const bool fromPeer = !text.isEmpty();
    if (!fromPeer) text = facade.getLocalFrontendOption(key);
    auto saved = LastWindowPosition::loadFromString(text);
    if (!saved) {
        qvLog(u"No window position saved, trying to center the window."_qs);
        if (type == WindowType::Main) mainWindowManager(context).center();
        co_return true;
    }
    // Only the shared frame is shifted, as every new window of the type would otherwise open at
    // the same spot. A frame stored for the peer is used where it was.
    if (keepsPeerFrames(type) && !fromPeer) saved = shiftedForNewWindow(*saved, *windowId, display);

    TopLevelWindow* window = nullptr;
    if (type == WindowType::Main) {
        window = &mainWindowManager(context);
    } else if (!(window = windowById(context, *windowId))) {
        throw std::runtime_error("no window " + std::to_string(*windowId));
    }
    QList<QRectF> visibleFrames;
    for (const auto& screen : window->screens().screens())
        visibleFrames.append(screen.visibleFrame);
    const auto restored = restoredWindowFrame(*saved, visibleFrames);
    qvLog(u"restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6"_qs.arg(
        QString::number(restored.size.width()), QString::number(restored.size.height()),
        restored.offset ? QString::number(restored.offset->x()) : u"null"_qs,
        restored.offset ? QString::number(restored.offset->y()) : u"null"_qs, flagText(restored.isMaximized),
        flagText(restored.isFullscreen)));

    if (type != WindowType::Main) {
        if (restored.offset) {
            window->setFrame(QRectF(*restored.offset, restored.size).toRect());
        } else {
            // The size goes in first, at the current corner, because centring depends on it.
            window->setFrame(QRect(window->frame().topLeft(), restored.size.toSize()));
            window->center();
        }
        // A frame saved on another screen or scale (or around a maximised window) may not fit here.
        fitWindowToScreen(*window);
        const QPointer<WindowContext> self = context;
        const int id = *windowId;
        // Full screen wins when both flags are saved.
        if (restored.isFullscreen) {
            // With the context as receiver, Qt drops the call if the context is destroyed before
            // the delay ends. The id is captured instead of the window pointer, and the window is
            // looked up again when the timer fires.
            QTimer::singleShot(kWindowStateChangeDelay, context, [self, id] {
                detach(setFullscreenLater(self, id), u"Failed to restore full screen: "_qs);
            });
        } else if (restored.isMaximized) {
            // The window is its own receiver here, so the captured raw pointer is not used after
            // the window is destroyed.
            QTimer::singleShot(kWindowStateChangeDelay, window, [window] { window->maximize(); });
        }
        co_return false;
    }

    auto& manager = mainWindowManager(context);
    const bool incomingOnly = facade.isIncomingOnly();
    const bool outgoingOnly = facade.isOutgoingOnly();
    // The references stay valid because nothing is awaited between here and the last use.
    const auto placeOrCenter = [&manager, &restored] {
        if (restored.offset)
            manager.setPosition(*restored.offset, true);
        else
            manager.center();
    };
    if (restored.isMaximized) {
        // Placing comes before maximising, so that the window grows from its restored position.
        // The saved size is not applied on this path, and one-way editions stop after the placing.
        placeOrCenter();
        if (!incomingOnly && !outgoingOnly) manager.maximize();
        co_return true;
    }
    // The incoming-only edition has a fixed size.
    const bool setsSize = !(incomingOnly && !outgoingOnly);
    // Set before placing, since centring needs the final size.
    if (setsSize) manager.setSize(restored.size, true);
    placeOrCenter();
    // Again: moving to a screen of another scale may have changed it.
    if (setsSize) manager.setSize(restored.size, true);
    co_return true;
}
