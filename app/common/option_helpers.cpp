/*
 * Translates between the text an option is stored as and the boolean it stands for, with the key's
 * spelling choosing the rule. Reading and writing classify the key through the same groupOf, and
 * the empty text falls on each group's default side, so a written value reads back unchanged. The
 * remaining functions decide from texts and times the caller has already fetched.
 */
#include "option_helpers.h"

namespace {

enum class BoolOptionGroup { enable, explicitEnable, allow, other };

// The punch and WebRTC switches always store an explicit "Y" or "N".
BoolOptionGroup groupOf(const QString& key) {
    // Tested before the "enable-" prefix, which these keys also match; in the other order,
    // switching one on in a normal build would store "" instead of "Y".
    if (key == u"enable-udp-punch"_qs || key == u"enable-ipv6-punch"_qs || key == u"enable-webrtc"_qs)
        return BoolOptionGroup::explicitEnable;
    if (key.startsWith(u"enable-"_qs)) return BoolOptionGroup::enable;
    if (key.startsWith(u"allow-"_qs) || key == u"stop-service"_qs || key == u"direct-server"_qs ||
        key == u"force-always-relay"_qs)
        return BoolOptionGroup::allow;
    return BoolOptionGroup::other;
}

const QString kYes = u"Y"_qs;
const QString kNo = u"N"_qs;

} // namespace

bool option2bool(const QString& key, const QString& value) {
    return groupOf(key) == BoolOptionGroup::allow ? value == kYes : value != kNo;
}

QString bool2option(const QString& key, bool value, bool isCustomClient) {
    switch (groupOf(key)) {
    case BoolOptionGroup::enable:
        return value ? defaultOptionYes(isCustomClient) : kNo;
    case BoolOptionGroup::allow:
        return value ? kYes : defaultOptionNo(isCustomClient);
    case BoolOptionGroup::explicitEnable:
    case BoolOptionGroup::other:
        break;
    }
    return value ? kYes : kNo;
}

QString defaultOptionYes(bool isCustomClient) {
    return isCustomClient ? kYes : QString();
}
QString defaultOptionNo(bool isCustomClient) {
    return isCustomClient ? kNo : QString();
}
QString defaultOptionLang(bool isCustomClient) {
    return isCustomClient ? u"default"_qs : QString();
}
QString defaultOptionTheme(bool isCustomClient) {
    return isCustomClient ? u"system"_qs : QString();
}
QString defaultOptionWhitelist(bool isCustomClient) {
    return isCustomClient ? u","_qs : QString();
}
QString defaultOptionApproveMode(bool isCustomClient) {
    return isCustomClient ? u"password-click"_qs : QString();
}
QString defaultOptionAccessMode(bool isCustomClient) {
    return isCustomClient ? u"custom"_qs : QString();
}

bool isWhitelistSet(const QString& value) {
    return !value.isEmpty() && value != u","_qs;
}

bool canBeBlockedBy(const QString& remoteModifyByPermissions, const QString& accessMode,
                    const QString& allowRemoteConfigModification) {
    // The permission text outranks the access mode, and the option has a say only when neither
    // decides.
    if (remoteModifyByPermissions == u"true"_qs) return false;
    if (remoteModifyByPermissions == u"false"_qs) return true;
    if (accessMode == u"view"_qs) return true;
    if (accessMode == u"full"_qs) return false;
    return !option2bool(u"allow-remote-config-modification"_qs, allowRemoteConfigModification);
}

bool isClickFromRemoteMouse(std::int64_t clickTimeMs, std::int64_t lastRemoteMouseTimeMs) {
    constexpr std::int64_t kRemoteClickWindowMs = 120;
    // A click at 1000 counts as remote with input at 900 (difference 100) but not at 880 (120).
    // Input recorded after the click gives a negative difference and counts too.
    return clickTimeMs - lastRemoteMouseTimeMs < kRemoteClickWindowMs;
}
