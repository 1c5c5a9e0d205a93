#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <optional>

class WindowContext;

// The kind and the credentials of a connect request.
struct ConnectOptions {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<QString> password;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// What the support edition shows instead of opening a session.
inline constexpr char16_t kSupportOnlyNotice[] =
    u"Diese Kestrune-Version ist ausschließlich für den Fernsupport durch Pellmarsh-Design vorgesehen.";

// The connect action of the peer pages and toolbars: lets the core normalise the id, then opens
// the session in the main window (or asks the main window to). `caller` loses the keyboard focus
// afterwards. An id of exactly "" does nothing.
QCoro::Task<> connect(WindowContext* context, QPointer<QWidget> caller, QString id,
                      ConnectOptions options = {});

// Main window only: opens the session of the first kind flag that is set.
QCoro::Task<> connectMainDesktop(WindowContext* context, QString id, bool forceRelay, ConnectOptions options);

// The main window's answer to the "connect" call of another window: its JSON argument map.
QCoro::Task<> connectMainDesktopFromCall(WindowContext* context, nlohmann::ordered_json arguments);
