/*
 * Binds the option rules to one window: texts are fetched from the core through the window's
 * context, judged by the pure functions of option_helpers.h, and returned or stored. Boolean
 * writes and default texts also depend on the edition, which is looked up once and cached. The
 * click check runs in stages: shouldBeBlocked notes the time and has the core check the mouse, a
 * timer gives the core time to record, and judgeClick compares the two times. Coroutines that need
 * the window or the flag after a suspension hold it through QPointer, since either may be
 * destroyed meanwhile.
 */
#include "option_wrappers.h"

#include "core_facts_cache.h"
#include "detach.h"
#include "models/platform_model.h"
#include "option_helpers.h"
#include "window_context.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

// The core records remote mouse input a little after it happens; a click is judged this long later.
constexpr std::chrono::milliseconds kRemoteMouseCheckDelay{120};

// On only for exactly "Y", whatever the key's prefix; option2bool would read an empty "disable-"
// option as on.
bool isBuildinOptionOn(WindowContext* context, const QString& key) {
    return context->core().mainGetBuildinOption(key) == u"Y"_qs;
}

QCoro::Task<> judgeClick(QPointer<WindowContext> context, QPointer<Observable<bool>> blocked,
                         std::int64_t clickTimeMs) {
    // The timer that leads here is tied to the flag, not to the window, so the window may already
    // be gone.
    if (!context || !blocked) co_return;
    const double lastRemoteMouseTimeMs = co_await context->core().mainGetMouseTime();
    if (blocked)
        blocked->set(isClickFromRemoteMouse(clickTimeMs, static_cast<std::int64_t>(lastRemoteMouseTimeMs)));
}

} // namespace

bool isCustomClient(WindowContext* context) {
    auto& cache = CoreFactsCache::of(context);
    // An empty cache entry means not asked yet, so a remembered false is not asked for again.
    if (!cache.isCustomClient) cache.isCustomClient = context->core().isCustomClient();
    return *cache.isCustomClient;
}

QString bool2option(WindowContext* context, const QString& key, bool value) {
    return bool2option(key, value, isCustomClient(context));
}
QString defaultOptionYes(WindowContext* context) {
    return defaultOptionYes(isCustomClient(context));
}
QString defaultOptionNo(WindowContext* context) {
    return defaultOptionNo(isCustomClient(context));
}
QString defaultOptionLang(WindowContext* context) {
    return defaultOptionLang(isCustomClient(context));
}
QString defaultOptionTheme(WindowContext* context) {
    return defaultOptionTheme(isCustomClient(context));
}
QString defaultOptionWhitelist(WindowContext* context) {
    return defaultOptionWhitelist(isCustomClient(context));
}
QString defaultOptionApproveMode(WindowContext* context) {
    return defaultOptionApproveMode(isCustomClient(context));
}
QString defaultOptionAccessMode(WindowContext* context) {
    return defaultOptionAccessMode(isCustomClient(context));
}

// The key is taken by value so that the coroutine owns a copy; it is needed again after the wait,
// when a caller's reference could dangle.
QCoro::Task<bool> mainGetBoolOption(WindowContext* context, QString key) {
    const QString value = co_await context->core().mainGetOption(key);
    co_return option2bool(key, value);
}

bool mainGetBoolOptionSync(WindowContext* context, const QString& key) {
    return option2bool(key, context->core().mainGetOptionSync(key));
}

QCoro::Task<> mainSetBoolOption(WindowContext* context, QString key, bool value) {
    const QString text = bool2option(context, key, value);
    co_await context->core().mainSetOption(key, text);
}

bool mainGetLocalBoolOptionSync(WindowContext* context, const QString& key) {
    return option2bool(key, context->core().mainGetLocalOption(key));
}

QCoro::Task<> mainSetLocalBoolOption(WindowContext* context, QString key, bool value) {
    const QString text = bool2option(context, key, value);
    co_await context->core().mainSetLocalOption(key, text);
}

bool mainGetPeerBoolOptionSync(WindowContext* context, const QString& peerId, const QString& key) {
    return option2bool(key, context->core().mainGetPeerOptionSync(peerId, key));
}

bool isOptionFixed(WindowContext* context, const QString& key) {
    return context->core().mainIsOptionFixed(key);
}

bool whitelistNotEmpty(WindowContext* context) {
    return isWhitelistSet(context->core().mainGetOptionSync(u"whitelist"_qs));
}

bool idWhitelistNotEmpty(WindowContext* context) {
    return isWhitelistSet(context->core().mainGetOptionSync(u"id-whitelist"_qs));
}

bool isUnlockPinDisabled(WindowContext* context) {
    return isBuildinOptionOn(context, u"disable-unlock-pin"_qs);
}

bool isChangeIdDisabled(WindowContext* context) {
    return isBuildinOptionOn(context, u"disable-change-id"_qs);
}

bool isChangePermanentPasswordDisabled(WindowContext* context) {
    return isBuildinOptionOn(context, u"disable-change-permanent-password"_qs);
}

QCoro::Task<bool> canBeBlocked(WindowContext* context) {
    QPointer<WindowContext> self = context;
    const QString byPermissions =
        co_await context->core().mainGetCommon(u"is-remote-modify-enabled-by-control-permissions"_qs);
    // A definite permission settles the answer alone, so both option reads are skipped and the
    // empty arguments are not looked at.
    if (byPermissions == u"true"_qs || byPermissions == u"false"_qs)
        co_return canBeBlockedBy(byPermissions, {}, {});
    // With the window gone nothing more can be asked, and the answer falls back to not blocked.
    if (!self) co_return false;
    const QString accessMode = co_await self->core().mainGetOption(u"access-mode"_qs);
    if (!self) co_return false;
    const QString allowModification =
        co_await self->core().mainGetOption(u"allow-remote-config-modification"_qs);
    co_return canBeBlockedBy(byPermissions, accessMode, allowModification);
}

QCoro::Task<> shouldBeBlocked(WindowContext* context, Observable<bool>* blocked, BlockCheck check) {
    QPointer<WindowContext> self = context;
    QPointer<Observable<bool>> target = blocked;
    // A refusal clears the flag at once and starts no timer; leaving out the check counts as
    // consent.
    if (check && !co_await check()) {
        if (target) target->set(false);
        co_return;
    }
    if (!self) co_return;
    // Stamped before the mouse query, so the time the core takes to answer is not added to the
    // click's.
    const std::int64_t clickTimeMs = QDateTime::currentMSecsSinceEpoch();
    co_await self->core().mainCheckMouseTime();
    if (!self || !target) co_return;
    // The flag is the timer's context object, so Qt drops the call if the flag is destroyed first.
    QTimer::singleShot(kRemoteMouseCheckDelay, target, [self, target, clickTimeMs] {
        detach(judgeClick(self, target, clickTimeMs), u"Failed to check the remote mouse time: "_qs);
    });
}

QCoro::Task<> start_service(WindowContext* context, bool start) {
    // The option means stop, so the value is negated: starting stores "" in a normal build and "N"
    // in a custom client, while stopping stores "Y" in both.
    detach(mainSetBoolOption(context, u"stop-service"_qs, !start), u"Failed to switch the service: "_qs);
    co_return;
}

QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext* context) {
    co_return co_await context->core().mainCheckSuperUserPermission();
}
