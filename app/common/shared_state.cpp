/*
 * Registers the observable values that the parts of a window share about one peer, and removes
 * them again. The page's states stand in one type list that both init and remove expand, and the
 * zoom-cursor option is added by hand in both. A count of pages per peer, kept in the same
 * registry, decides when the values go, so each initSharedStates needs exactly one
 * removeSharedStates.
 */
#include "common/shared_state.h"

#include <QHash>

#include <memory>

QString PeerBoolOption::tag(const QString& optionKey, const QString& peerId) {
    // The braces are literal: option "zoom-cursor" of peer "123" gives "peer_{zoom-cursor}_123".
    return u"peer_{"_qs + optionKey + u"}_"_qs + peerId;
}

void PeerBoolOption::init(InstanceRegistry& registry, const QString& optionKey, const QString& peerId,
                          const std::function<bool()>& initialValue) {
    // An empty function must not be called, as that would throw, so it counts as false.
    const bool initial = initialValue ? initialValue() : false;
    // An existing value is set in place, not replaced, so references that find handed out stay
    // valid.
    if (auto existing = registry.findOrNull<Observable<bool>>(tag(optionKey, peerId)))
        existing->set(initial);
    else
        registry.put(std::make_unique<Observable<bool>>(initial), tag(optionKey, peerId));
}

Observable<bool>& PeerBoolOption::find(const InstanceRegistry& registry, const QString& optionKey,
                                       const QString& peerId) {
    return registry.find<Observable<bool>>(tag(optionKey, peerId));
}

void PeerBoolOption::remove(InstanceRegistry& registry, const QString& optionKey, const QString& peerId) {
    registry.remove<Observable<bool>>(tag(optionKey, peerId));
}

namespace {

// The states a remote-desktop or camera page holds, listed once so that the page removes what it
// registered.
template <typename... States> struct StateSet {
    static void init(InstanceRegistry& registry, const QString& peerId) { (States::init(registry, peerId), ...); }
    static void remove(InstanceRegistry& registry, const QString& peerId) {
        (States::remove(registry, peerId), ...);
    }
};

using PageStates = StateSet<PrivacyModeState, BlockInputState, CurrentDisplayState, KeyboardEnabledState,
                            ShowRemoteCursorState, ShowRemoteCursorLockState, RemoteCursorMovedState,
                            FingerprintState, UnreadChatCountState>;

} // namespace

namespace {
// How many pages of each peer use its states: a page that goes while another one of the same peer
// came (its close is awaited first) leaves them to that one.
struct SharedStateUsers {
    // Peer ID to page count. A peer without pages has no entry.
    QHash<QString, int> pages;
};

SharedStateUsers& usersOf(InstanceRegistry& registry) {
    if (auto* found = registry.findOrNull<SharedStateUsers>()) return *found;
    return registry.put(std::make_unique<SharedStateUsers>());
}
} // namespace

void initSharedStates(InstanceRegistry& registry, const QString& peerId) {
    // A new peer starts from 0. For a second page the count becomes 2, and the init calls below
    // reset the states that do not keep their value.
    ++usersOf(registry).pages[peerId];
    PageStates::init(registry, peerId);
    PeerBoolOption::init(registry, QString::fromLatin1(kZoomCursorOption), peerId, [] { return false; });
}

void removeSharedStates(InstanceRegistry& registry, const QString& peerId) {
    auto& pages = usersOf(registry).pages;
    // With two pages one is left and the states stay; with one page 0 is left and they go. An
    // unknown peer gives -1 and also runs on to the removal.
    if (const auto left = pages.value(peerId) - 1; left > 0) {
        pages[peerId] = left;
        return;
    }
    pages.remove(peerId);
    // This destroys the object that `pages` refers to, so `pages` must not be used below.
    if (pages.isEmpty()) registry.remove<SharedStateUsers>();
    PageStates::remove(registry, peerId);
    PeerBoolOption::remove(registry, QString::fromLatin1(kZoomCursorOption), peerId);
}
