/*
 * Answers the method calls that other windows send to the main window.
 * installMainWindowCallHandler hooks handleMainWindowCall into the window's controller; a call is
 * then matched by its method name and passed to the multi-window manager, a service callback or a
 * helper here. Calls that expect JSON decode their argument with decodeCallArgument, while moving
 * a tab and asking for window coordinates take plain text. Malformed JSON or a missing required
 * key throws out of the call's task, whereas an unreadable window id in plain text ends the call
 * with a null reply.
 */
#include "utils/main_window_call_handler.h"

#include "engine.h"
#include "main_window_manager.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "utils/platform_channel.h"
#include "window_context.h"

#include <QJsonDocument>
#include <QPointer>

namespace {

using Json = nlohmann::ordered_json;

// Tries the indexes from 0 up to that of Unknown, so a type numbered after Unknown would not be
// found.
std::optional<WindowType> windowTypeFromName(const QString& name) {
    for (int index = 0; index <= windowTypeIndex(WindowType::Unknown); ++index) {
        const auto type = windowTypeFromIndex(index);
        if (windowTypeName(type) == name) return type;
    }
    return std::nullopt;
}

Json rectJson(const QRectF& rect) {
    return Json{{"l", rect.left()}, {"t", rect.top()}, {"r", rect.right()}, {"b", rect.bottom()}};
}

// The screens come from the engine's main window or, failing that, from the controller's own
// window. With neither, the reply is the text of an empty array.
QString screenList(WindowContext* context) {
    const auto engine = context->engine();
    const TopLevelWindow* window = MainWindowManager::of(engine);
    if (!window) {
        const auto controller = MultiWindowController::of(engine);
        window = controller ? controller->window() : nullptr;
    }
    Json list = Json::array();
    if (window) {
        for (const auto& screen : window->screens().screens())
            list.push_back({{"frame", rectJson(screen.frame)},
                            {"visibleFrame", rectJson(screen.visibleFrame)},
                            {"scaleFactor", screen.scaleFactor}});
    }
    return QString::fromStdString(list.dump());
}

// Throws when the decoded argument is not an object with an "id".
int windowIdOf(const QVariant& arguments) {
    return decodeCallArgument(arguments).at("id").get<int>();
}

// "window id,peer id,session id,WindowType member"
QCoro::Task<> moveTabToNewWindow(WindowContext* context, QString text) {
    // value() gives an empty string past the end of the list, so a text with too few parts fails
    // the checks below instead of reading out of range.
    const auto parts = text.split(u',');
    bool ok = false;
    const int windowId = parts.value(0).toInt(&ok);
    if (!ok) {
        qvLog(u"Failed to parse window id '"_qs + logText(text) + u"': "_qs + logText(parts.value(0)) +
              u" is not an integer"_qs);
        co_return;
    }
    const auto type = windowTypeFromName(parts.value(3));
    if (!type) {
        qvLog(u"Failed to parse window type '"_qs + logText(text) + u"': no window type named '"_qs +
              logText(parts.value(3)) + u"'"_qs);
        co_return;
    }
    co_await context->multiWindowManager().moveTabToNewWindow(windowId, parts.value(1), parts.value(2),
                                                              *type);
}

QCoro::Task<> openMonitorSession(WindowContext* context, Json arguments) {
    std::optional<QRectF> screenRect;
    // A missing or null rectangle just leaves screenRect unset, but an object that lacks one of
    // the four edges throws.
    if (const auto rect = arguments.find("screen_rect"); rect != arguments.end() && rect->is_object()) {
        const double l = rect->at("l"), t = rect->at("t"), r = rect->at("r"), b = rect->at("b");
        screenRect = QRectF(QPointF(l, t), QPointF(r, b));
    }
    co_await context->multiWindowManager().openMonitorSession(
        arguments.at("window_id").get<int>(),
        QString::fromStdString(arguments.at("peer_id").get<std::string>()),
        arguments.at("display").get<int>(), arguments.at("display_count").get<int>(), screenRect,
        arguments.at("window_type").get<int>());
}

QCoro::Task<QVariant> remoteWindowCoords(WindowContext* context, QString text) {
    bool ok = false;
    const int windowId = text.toInt(&ok);
    // A text that is no number gets a null reply, which the asking side treats as no coordinates.
    if (!ok) co_return QVariant();
    const auto coords = co_await context->multiWindowManager().getOtherRemoteWindowCoords(windowId);
    Json list = Json::array();
    // The entries are JSON texts themselves and go in as strings, so the receiver has to decode
    // twice, as getOtherRemoteWindowCoordsFromMain does.
    for (const auto& entry : coords)
        list.push_back(entry.toStdString());
    co_return QString::fromStdString(list.dump());
}

} // namespace

QString callArgumentText(const QVariant& arguments) {
    const auto type = arguments.typeId();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QVariantHash)
        return QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact));
    // A variant without a value becomes the JSON literal null, which decodeCallArgument can parse;
    // empty text would make it throw.
    if (arguments.isNull()) return u"null"_qs;
    return arguments.toString();
}

Json decodeCallArgument(const QVariant& arguments) {
    return Json::parse(callArgumentText(arguments).toStdString());
}

QCoro::Task<QVariant> handleMainWindowCall(WindowContext* context, MainWindowCallServices services,
                                           QString method, QVariant arguments, int fromWindowId) {
    // The installed handler holds a guarded pointer, which is null here once the context has been
    // destroyed.
    if (!context) co_return QVariant();
    // The argument goes into the line as JSON so that its secrets are masked by key.
    if (method != u"bump_mouse"_qs)
        qvLog(u"call "_qs + method + u" from window "_qs + QString::number(fromWindowId) + u" with "_qs +
              logText(callArgumentText(arguments)));
    auto& manager = context->multiWindowManager();
    if (method == u"main_window_on_top"_qs) {
        // Without an id, windowOnTop raises the main window itself.
        co_await windowOnTop(context, std::nullopt);
    } else if (method == u"refresh_current_user"_qs) {
        if (services.refreshCurrentUser) services.refreshCurrentUser();
    } else if (method == u"get_screen_list"_qs) {
        co_return screenList(context);
    } else if (method == u"rebuild"_qs) {
        reloadCurrentWindow(context);
    } else if (method == u"show"_qs) {
        co_await manager.registerActiveWindow(windowIdOf(arguments));
    } else if (method == u"hide"_qs) {
        co_await manager.unregisterActiveWindow(windowIdOf(arguments));
    } else if (method == u"connect"_qs) {
        if (services.connect) co_await services.connect(decodeCallArgument(arguments));
    } else if (method == u"bump_mouse"_qs) {
        const auto delta = decodeCallArgument(arguments);
        QvPlatformChannel channel(context->engine());
        co_return co_await channel.bumpMouse(delta.at("dx").get<int>(), delta.at("dy").get<int>());
    } else if (method == u"move_tab_to_new_window"_qs) {
        co_await moveTabToNewWindow(context, arguments.toString());
    } else if (method == u"open_monitor_session"_qs) {
        co_await openMonitorSession(context, decodeCallArgument(arguments));
    } else if (method == u"remote_window_coords"_qs) {
        co_return co_await remoteWindowCoords(context, arguments.toString());
    }
    // Methods without a result end here, and so does an unknown method name: the caller gets a
    // null reply, not an error.
    co_return QVariant();
}

void installMainWindowCallHandler(WindowContext* context, MainWindowCallServices services) {
    const auto controller = MultiWindowController::of(context->engine());
    if (!controller) {
        qvLogWarning(u"multi window: no window host; the main window answers no calls"_qs);
        return;
    }
    // The QPointer keeps a call that comes after the context's end from reaching a dangling
    // pointer. The services are copied into the lambda, so the caller's own struct need not
    // outlive this function.
    controller->setMethodHandler(
        [context = QPointer<WindowContext>(context), services](QString method, QVariant arguments, int from) {
            return handleMainWindowCall(context, services, std::move(method), std::move(arguments), from);
        });
}
