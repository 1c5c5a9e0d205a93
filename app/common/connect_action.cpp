/*
 * Turns a connect request into a session. In the main window the request goes straight to the
 * window manager; any other window packs it as JSON and calls the main window, where
 * connectMainDesktopFromCall unpacks it and joins the same path. The id is normalised by the core
 * once, before that split, so the receiving side takes the id and the relay flag as they come.
 */
#include "common/connect_action.h"

#include "common/formatter/id_formatter.h"
#include "common/widgets/toast.h"
#include "consts.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QApplication>

#include <nlohmann/json.hpp>

namespace {
// An absent value becomes JSON null, which the receiving side reads as absent again; an empty text
// stays an empty text.
nlohmann::ordered_json optionalText(const std::optional<QString>& text) {
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

// Shows the id in the connection page's fields; a failure there must not stop the connection.
void showIdInFields(WindowContext* context, const QString& id) {
    try {
        const auto formatted = formatID(id);
        // Either kind of controller may be registered or missing, so each is looked up on its own
        // and gets the same grouped text.
        if (auto controller = context->registry().findOrNull<IDTextEditingController>())
            controller->setText(formatted);
        if (auto controller = context->registry().findOrNull<TextEditingController>())
            controller->setText(formatted);
    } catch (...) {
        qvLog(u"connect: failed to show the id: "_qs + currentExceptionLogText());
    }
}
} // namespace

QCoro::Task<> connect(WindowContext* context, QPointer<QWidget> caller, QString id, ConnectOptions options) {
    // The support edition makes no outgoing connection, whatever asks for one.
    if (isSupportEdition()) {
        showToast(context->ui(), QString::fromUtf16(kSupportOnlyNotice));
        co_return;
    }
    if (id.isEmpty()) co_return;
    const bool inMainWindow = context->currentDesktopType == DesktopType::main;
    if (inMainWindow) showIdInFields(context, id);
    // The window can close while the core answers, so the context must not be touched after the
    // wait unless this guard still holds.
    QPointer<WindowContext> guard = context;
    const auto trimmed = trimID(id);
    const auto coreId = co_await context->platformFFI().bind().mainHandleRelayId(trimmed);
    if (!guard) co_return;
    // An id that the core hands back changed means the session must use the relay. The comparison
    // needs the trimmed text: with "123 456 789" the blanks alone would otherwise count as a
    // change.
    const bool forceRelay = coreId != trimmed;
    if (inMainWindow) {
        co_await connectMainDesktop(context, coreId, forceRelay, options);
    } else {
        // These keys and value types are a contract with connectMainDesktopFromCall, which treats
        // a value of another type as absent.
        nlohmann::ordered_json arguments{
            {"id", coreId.toStdString()},
            {"isFileTransfer", options.isFileTransfer},
            {"isViewCamera", options.isViewCamera},
            {"isTerminal", options.isTerminal},
            {"isTcpTunneling", options.isTcpTunneling},
            {"isRDP", options.isRDP},
            {"password", optionalText(options.password)},
            {"isSharedPassword", options.isSharedPassword ? nlohmann::ordered_json(*options.isSharedPassword)
                                                          : nlohmann::ordered_json()},
            {"forceRelay", forceRelay},
            {"connToken", optionalText(options.connToken)},
        };
        const auto text = QString::fromStdString(arguments.dump());
        co_await context->multiWindowManager().call(WindowType::Main, u"connect"_qs, QVariant(text));
    }
    // The id field gives up the keyboard focus once the session is on its way.
    if (!caller) co_return;
    // Focus is taken only from a widget inside the caller, so a field the user has moved to
    // elsewhere keeps the keyboard.
    if (auto focused = QApplication::focusWidget();
        focused && focused != caller && caller->isAncestorOf(focused))
        focused->clearFocus();
}

QCoro::Task<> connectMainDesktop(WindowContext* context, QString id, bool forceRelay,
                                 ConnectOptions options) {
    auto& manager = context->multiWindowManager();
    QuorvaneMultiWindowManager::SessionOptions named;
    named.isSharedPassword = options.isSharedPassword;
    named.connToken = options.connToken;
    // The order decides when several flags are set: file transfer wins over camera, then port
    // forwarding or RDP, then terminal. With no flag set it is a remote desktop.
    if (options.isFileTransfer) {
        co_await manager.newFileTransfer(id, options.password, forceRelay, named);
    } else if (options.isViewCamera) {
        co_await manager.newViewCamera(id, options.password, forceRelay, named);
    } else if (options.isTcpTunneling || options.isRDP) {
        co_await manager.newPortForward(id, options.password, forceRelay, options.isRDP, named);
    } else if (options.isTerminal) {
        // The terminal call takes the relay flag before the password, unlike its neighbours.
        co_await manager.newTerminal(id, forceRelay, options.password, named);
    } else {
        // A remote desktop session is opened without the connection token, even if the request
        // carried one.
        named.connToken.reset();
        co_await manager.newRemoteDesktop(id, options.password, forceRelay, named);
    }
}

QCoro::Task<> connectMainDesktopFromCall(WindowContext* context, nlohmann::ordered_json arguments) {
    const auto text = [&arguments](const char* key) -> std::optional<QString> {
        const auto it = arguments.find(key);
        if (it == arguments.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto flag = [&arguments](const char* key) {
        const auto it = arguments.find(key);
        return it != arguments.end() && it->is_boolean() && it->get<bool>();
    };
    ConnectOptions options;
    options.isFileTransfer = flag("isFileTransfer");
    options.isViewCamera = flag("isViewCamera");
    options.isTerminal = flag("isTerminal");
    options.isTcpTunneling = flag("isTcpTunneling");
    options.isRDP = flag("isRDP");
    options.password = text("password");
    // Kept apart from the flag helper because absent and false are different answers here.
    if (const auto it = arguments.find("isSharedPassword"); it != arguments.end() && it->is_boolean())
        options.isSharedPassword = it->get<bool>();
    options.connToken = text("connToken");
    co_await connectMainDesktop(context, text("id").value_or(QString()), flag("forceRelay"), options);
}
