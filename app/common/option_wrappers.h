#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class WindowContext;

// Options of the core read and written as booleans, the edition's default texts and the checks built
// on options, for one window. Each reaches the core through the window's PlatformFFI facade; a
// failing core call reaches the caller. The rules themselves are in option_helpers.h.

// Asked of the core once per window and remembered.
bool isCustomClient(WindowContext* context);

// The rules of option_helpers.h for this window's edition.
QString bool2option(WindowContext* context, const QString& key, bool value);
QString defaultOptionYes(WindowContext* context);
QString defaultOptionNo(WindowContext* context);
QString defaultOptionLang(WindowContext* context);
QString defaultOptionTheme(WindowContext* context);
QString defaultOptionWhitelist(WindowContext* context);
QString defaultOptionApproveMode(WindowContext* context);
QString defaultOptionAccessMode(WindowContext* context);

QCoro::Task<bool> mainGetBoolOption(WindowContext* context, QString key);
bool mainGetBoolOptionSync(WindowContext* context, const QString& key);
QCoro::Task<> mainSetBoolOption(WindowContext* context, QString key, bool value);
bool mainGetLocalBoolOptionSync(WindowContext* context, const QString& key);
QCoro::Task<> mainSetLocalBoolOption(WindowContext* context, QString key, bool value);
bool mainGetPeerBoolOptionSync(WindowContext* context, const QString& peerId, const QString& key);

// Fixed by the build: every control that edits the option is disabled.
bool isOptionFixed(WindowContext* context, const QString& key);

bool whitelistNotEmpty(WindowContext* context);
bool idWhitelistNotEmpty(WindowContext* context);
// Built-in locks of the ID, the permanent password and the unlock PIN.
bool isUnlockPinDisabled(WindowContext* context);
bool isChangeIdDisabled(WindowContext* context);
bool isChangePermanentPasswordDisabled(WindowContext* context);

// Whether the local user's clicks on the settings may be masked while a remote user drives the mouse.
QCoro::Task<bool> canBeBlocked(WindowContext* context);

using BlockCheck = std::function<QCoro::Task<bool>()>;
// Decides after a click whether it came from the remote mouse: sets `blocked` about 120 ms later
// (the core needs that long to record remote input). Returns once that check is scheduled. `blocked`
// may go away meanwhile; the late check then does nothing.
QCoro::Task<> shouldBeBlocked(WindowContext* context, Observable<bool>* blocked, BlockCheck check = {});

// Starts or stops the incoming-connection service through the "stop-service" option; does not wait
// for the write (its failure is logged).
QCoro::Task<> start_service(WindowContext* context, bool start);
QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext* context);
