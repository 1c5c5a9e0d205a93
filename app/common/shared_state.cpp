#include "common/shared_state.h"

QString PeerBoolOption::tag(const QString& optionKey, const QString& peerId) {
    return u"peer_{"_qs + optionKey + u"}_"_qs + peerId;
}

void PeerBoolOption::init(InstanceRegistry& registry, const QString& optionKey, const QString& peerId,
                          const std::function<bool()>& initialValue) {
    const bool initial = initialValue ? initialValue() : false;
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

void initSharedStates(InstanceRegistry& registry, const QString& peerId) {
    PrivacyModeState::init(registry, peerId);
    BlockInputState::init(registry, peerId);
    CurrentDisplayState::init(registry, peerId);
    KeyboardEnabledState::init(registry, peerId);
    ShowRemoteCursorState::init(registry, peerId);
    ShowRemoteCursorLockState::init(registry, peerId);
    RemoteCursorMovedState::init(registry, peerId);
    FingerprintState::init(registry, peerId);
    PeerBoolOption::init(registry, QString::fromLatin1(kZoomCursorOption), peerId, [] { return false; });
    UnreadChatCountState::init(registry, peerId);
}

void removeSharedStates(InstanceRegistry& registry, const QString& peerId) {
    PrivacyModeState::remove(registry, peerId);
    BlockInputState::remove(registry, peerId);
    CurrentDisplayState::remove(registry, peerId);
    ShowRemoteCursorState::remove(registry, peerId);
    ShowRemoteCursorLockState::remove(registry, peerId);
    KeyboardEnabledState::remove(registry, peerId);
    RemoteCursorMovedState::remove(registry, peerId);
    FingerprintState::remove(registry, peerId);
    PeerBoolOption::remove(registry, QString::fromLatin1(kZoomCursorOption), peerId);
    UnreadChatCountState::remove(registry, peerId);
}
