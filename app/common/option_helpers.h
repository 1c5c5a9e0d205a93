#pragma once

#include <QString>

#include <cstdint>

// Boolean options are stored as text, and which text means on depends on the key. These rules are the
// one place that knows it; the readers and writers of option stores go through them.

// An unset option ("") reads as on, except keys beginning "allow-" and "stop-service",
// "direct-server", "force-always-relay", which are on only when "Y".
bool option2bool(const QString& key, const QString& value);
// The text to store for `value`; what it writes always reads back as `value`. A custom client stores
// explicit "Y"/"N" where a normal build leaves the default "".
QString bool2option(const QString& key, bool value, bool isCustomClient);

// Texts that mean "default" for some options; a custom client stores them explicitly.
QString defaultOptionYes(bool isCustomClient);
QString defaultOptionNo(bool isCustomClient);
QString defaultOptionLang(bool isCustomClient);
QString defaultOptionTheme(bool isCustomClient);
QString defaultOptionWhitelist(bool isCustomClient);
QString defaultOptionApproveMode(bool isCustomClient);
QString defaultOptionAccessMode(bool isCustomClient);

// A whitelist option ("whitelist", "id-whitelist") is set unless it is "" or ",".
bool isWhitelistSet(const QString& value);

// Whether the local user's clicks on the settings may be masked while a remote user drives the mouse,
// from the "common" key "is-remote-modify-enabled-by-control-permissions", the main option
// "access-mode" and the main option "allow-remote-config-modification".
bool canBeBlockedBy(const QString& remoteModifyByPermissions, const QString& accessMode,
                    const QString& allowRemoteConfigModification);

// A click counts as the remote user's when the core saw remote mouse input less than 120 ms before it.
bool isClickFromRemoteMouse(std::int64_t clickTimeMs, std::int64_t lastRemoteMouseTimeMs);
