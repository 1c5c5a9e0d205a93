/*
 * Takes links and command lines that reach the process and either opens them in this window or
 * passes them to the core. The link that started the program is handled once by initUniLinks, and
 * later ones arrive as DeepLinks signals that listenUniLinks connects to. Failures caught here are
 * logged and go no further, so a bad link does not stop the window.
 */
#include "desktop/uni_links.h"

#include "common/links.h"
#include "deep_links.h"
#include "detach.h"
#include "log_redaction.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

QCoro::Task<bool> initUniLinks(WindowContext* context) {
    try {
        const auto links = DeepLinks::of(context->engine());
        // Without a DeepLinks object the link stays empty, which ends below in false just like a
        // start without a link.
        const auto initialLink = links ? links->initialLink() : QString();
        qvLog(u"initialLink: "_qs + linkForLog(initialLink));
        if (initialLink.isEmpty()) co_return false;
        UriLinkSource source;
        source.uriString = initialLink;
        co_return handleUriLink(context, source);
    } catch (...) {
        qvLogError(u"initUniLinks: "_qs + currentExceptionLogText());
        co_return false;
    }
}

std::unique_ptr<QObject> listenUniLinks(WindowContext* context, bool handleByFrontend) {
    // Serves as the context object of the connections below, so destroying it disconnects them.
    // The caller must keep it; without a DeepLinks object it comes back unconnected but not null.
    auto subscription = std::make_unique<QObject>();
    const auto links = DeepLinks::of(context->engine());
    if (!links) return subscription;
    QObject::connect(
        links, &DeepLinks::linkReceived, subscription.get(),
        [context = QPointer<WindowContext>(context), handleByFrontend](const QString& link) {
            if (!context) return;
            qvLog(u"A uri was received: "_qs + linkForLog(link) + u". handleByFrontend "_qs +
                  (handleByFrontend ? u"true"_qs : u"false"_qs));
            if (link.isEmpty()) {
                qvLog(u"uni listen error: uri is empty."_qs);
                return;
            }
            try {
                if (handleByFrontend) {
                    const auto parsed = ParsedLink::parse(link);
                    // Caught by the handler below, which ends this delivery with a log line.
                    if (!parsed) throw std::invalid_argument("not a link"); // the link is logged above
                    UriLinkSource source;
                    source.uri = *parsed;
                    handleUriLink(context, source);
                } else {
                    detach(context->core().sendUrlScheme(link), u"uni links error: "_qs);
                }
            } catch (...) {
                qvLog(u"uni links error: "_qs + currentExceptionLogText());
            }
        });
    // A second start's options are handled as if this process had been started with them.
    QObject::connect(links, &DeepLinks::commandLineReceived, subscription.get(),
                     [context = QPointer<WindowContext>(context)](const QStringList& commandLine) {
                         if (!context) return;
                         qvLog(u"A command line was received: "_qs + argumentsForLog(commandLine));
                         // This path ignores handleByFrontend: a received command line is handled
                         // in this process either way.
                         try {
                             handleUriLink(context, UriLinkSource{.cmdArgs = commandLine});
                         } catch (...) {
                             qvLog(u"uni links error: "_qs + currentExceptionLogText());
                         }
                     });
    // Must follow the connects above, or links released here would find no receiver.
    links->startDelivering(); // what came while the window was starting goes out now
    return subscription;
}
