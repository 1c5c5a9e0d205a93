#pragma once

#include "instance_registry.h"
#include "models/connection_type.h"
#include "observable.h"

#include <QString>

#include <functional>
#include <memory>

// Per-peer shared states: small values that many parts of a window find by peer ID in the window's
// instance registry, under the state's tag prefix followed by the peer ID. `init` registers the value,
// or resets it when it is registered already (unless the state keeps its value); `find` throws
// InstanceNotRegistered before `init`; `remove` of nothing is harmless.
template <typename Traits> class PeerSharedState {
public:
    using Value = typename Traits::Value;

    static QString tag(const QString& peerId) { return QLatin1String(Traits::kPrefix) + peerId; }

    static void init(InstanceRegistry& registry, const QString& peerId) {
        if (auto existing = registry.findOrNull<Value>(tag(peerId)))
            Traits::reset(*existing);
        else
            registry.put(Traits::make(), tag(peerId));
    }
    static Value& find(const InstanceRegistry& registry, const QString& peerId) {
        return registry.find<Value>(tag(peerId));
    }
    static void remove(InstanceRegistry& registry, const QString& peerId) {
        registry.remove<Value>(tag(peerId));
    }
};

namespace shared_state_detail {
// An observable starting at `initial`; `keep` leaves a registered value alone on a new init.
template <typename T, const char* Prefix, auto Initial, bool Keep = false> struct ObservableTraits {
    using Value = Observable<T>;
    static constexpr const char* kPrefix = Prefix;
    static std::unique_ptr<Value> make() { return std::make_unique<Value>(T(Initial)); }
    static void reset(Value& value) {
        if (!Keep) value.set(T(Initial));
    }
};
inline constexpr char kCurrentDisplay[] = "current_display_";
inline constexpr char kPrivacyMode[] = "privacy_mode_";
inline constexpr char kBlockInput[] = "block_input_";
inline constexpr char kKeyboardEnabled[] = "keyboard_enabled_";
inline constexpr char kShowRemoteCursor[] = "show_remote_cursor_";
inline constexpr char kShowRemoteCursorLock[] = "show_remote_cursor_lock_";
inline constexpr char kRemoteCursorMoved[] = "remote_cursor_moved_";
inline constexpr char kFingerprint[] = "fingerprint_";
inline constexpr char kUnreadChatCount[] = "unread_chat_count_";
inline constexpr char kEmpty[] = "";

struct ConnectionTypeTraits {
    using Value = ConnectionType;
    static constexpr const char* kPrefix = "connection_type_";
    static std::unique_ptr<Value> make() { return std::make_unique<Value>(); }
    static void reset(Value&) {} // the object is kept
};
} // namespace shared_state_detail

namespace ssd = shared_state_detail;
using CurrentDisplayState = PeerSharedState<ssd::ObservableTraits<int, ssd::kCurrentDisplay, 0>>;
using PrivacyModeState =
    PeerSharedState<ssd::ObservableTraits<QString, ssd::kPrivacyMode, ssd::kEmpty, true>>;
using BlockInputState = PeerSharedState<ssd::ObservableTraits<bool, ssd::kBlockInput, false>>;
using KeyboardEnabledState = PeerSharedState<ssd::ObservableTraits<bool, ssd::kKeyboardEnabled, true>>;
using ShowRemoteCursorState = PeerSharedState<ssd::ObservableTraits<bool, ssd::kShowRemoteCursor, false>>;
using ShowRemoteCursorLockState =
    PeerSharedState<ssd::ObservableTraits<bool, ssd::kShowRemoteCursorLock, false>>;
using RemoteCursorMovedState = PeerSharedState<ssd::ObservableTraits<bool, ssd::kRemoteCursorMoved, false>>;
using FingerprintState = PeerSharedState<ssd::ObservableTraits<QString, ssd::kFingerprint, ssd::kEmpty>>;
using UnreadChatCountState = PeerSharedState<ssd::ObservableTraits<int, ssd::kUnreadChatCount, 0>>;
using ConnectionTypeState = PeerSharedState<ssd::ConnectionTypeTraits>;

// A per-peer boolean session option mirrored for the toolbar, tagged "peer_{" + option key + "}_" + ID.
class PeerBoolOption {
public:
    static QString tag(const QString& optionKey, const QString& peerId);
    // `initialValue` is asked once per call.
    static void init(InstanceRegistry& registry, const QString& optionKey, const QString& peerId,
                     const std::function<bool()>& initialValue);
    static Observable<bool>& find(const InstanceRegistry& registry, const QString& optionKey,
                                  const QString& peerId);
    static void remove(InstanceRegistry& registry, const QString& optionKey, const QString& peerId);
};

inline constexpr auto kZoomCursorOption = "zoom-cursor";

// The set a remote-desktop or camera page registers when it is created and removes when it goes;
// while several pages of one peer live in the window, the last one to go removes it.
void initSharedStates(InstanceRegistry& registry, const QString& peerId);
void removeSharedStates(InstanceRegistry& registry, const QString& peerId);
