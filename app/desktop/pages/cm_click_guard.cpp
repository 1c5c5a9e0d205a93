/*
 * Decides whether a click's action may run: at once when an option allows remote control,
 * otherwise after a wait and a comparison with the core's last injected click.
 */
#include "desktop/pages/cm_click_guard.h"

#include "detach.h"
#include "generated_bridge.h"
#include "qv_log.h"
#include "window_context.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QPointer>

bool allowRemoteCMModification(WindowContext* context) {
    return context && context->core().mainGetLocalOption(u"allow-remote-cm-modification"_qs) == u"Y";
}

QCoro::Task<> checkClickTime(WindowContext* context, int connId, std::function<void()> action,
                             std::function<qint64()> clock) {
    if (allowRemoteCMModification(context)) {
        action();
        co_return;
    }
    // Held weakly because the window may close during any wait.
    QPointer<WindowContext> self = context;
    const double clickTime = double(clock ? clock() : QDateTime::currentMSecsSinceEpoch());
    try {
        co_await context->core().cmCheckClickTime(connId);
        if (!self) co_return;
        co_await QCoro::sleepFor(kCmClickGuard);
        if (!self) co_return;
        const double remoteClick = co_await self->core().cmGetClickTime();
        if (!self) co_return;
        // A click at 10000 against an injected one at 9850 gives 150 and runs; against 9880 it
        // gives 120 and is dropped.
        if (clickTime - remoteClick > double(kCmClickGuard.count())) action();
    } catch (const std::exception&) {
        qvLog(u"checkClickTime: "_qs + currentExceptionLogText());
    }
}
