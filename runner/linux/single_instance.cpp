#include "single_instance.h"

#include "qv_log.h"
#include "startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteTimeoutMs = 5000;
constexpr qint64 kMaxMessageBytes = 1 << 20;

// Only the user's own processes may raise the window or hand it a command line.
bool isSameUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0)
        return false;
    return credentials.uid == getuid();
}

bool send(QLocalSocket& socket, const nlohmann::ordered_json& message) {
    const auto bytes = message.dump();
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    const bool written = socket.waitForBytesWritten(kWriteTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteTimeoutMs);
    return written;
}
} // namespace

QString SingleInstance::serverName(const QString& title) {
    const auto hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const auto name = QString::fromUtf16(kWindowClassName) + u'-' + QString::number(getuid()) + u'-' +
                      QString::fromLatin1(hash);
    // The user's runtime folder is private to the user; elsewhere the socket itself is user-only.
    const auto runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

std::unique_ptr<QLocalSocket> SingleInstance::connectTo(const QString& title) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(serverName(title));
    if (!socket->waitForConnected(kConnectTimeoutMs)) return nullptr;
    return socket;
}

bool SingleInstance::sendShow(QLocalSocket& socket) {
    return send(socket, {{"action", "show"}});
}

bool SingleInstance::sendCommandLine(QLocalSocket& socket, const QStringList& arguments) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& argument : arguments)
        list.push_back(argument.toStdString());
    return send(socket, {{"action", "link"}, {"arguments", list}});
}

bool SingleInstance::listen(const QString& title) {
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    const auto name = serverName(title);
    if (_server->listen(name)) return true;
    if (_server->serverError() == QAbstractSocket::AddressInUseError && !connectTo(title)) {
        QLocalServer::removeServer(name);
        if (_server->listen(name)) return true;
    }
    qvLogWarning(u"Single instance: can't listen on "_qs + name + u": "_qs + _server->errorString());
    return false;
}

void SingleInstance::onNewConnection() {
    while (auto socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            qvLogWarning(u"Single instance: refused a connection from another user"_qs);
            socket->abort();
            continue;
        }
        QPointer<QLocalSocket> guarded = socket;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [guarded, buffer] {
            if (!guarded) return;
            buffer->append(guarded->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                qvLogWarning(u"Single instance: message too long, dropped"_qs);
                buffer->clear();
                guarded->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, guarded, buffer] {
            if (guarded) buffer->append(guarded->readAll());
            if (!buffer->isEmpty()) onMessage(*buffer);
        });
    }
}

void SingleInstance::onMessage(const QByteArray& message) {
    const auto json = nlohmann::ordered_json::parse(message.begin(), message.end(), nullptr, false);
    if (!json.is_object() || !json.contains("action") || !json["action"].is_string()) {
        qvLogWarning(u"Single instance: unreadable message dropped"_qs);
        return;
    }
    const auto action = json["action"].get<std::string>();
    if (action == "show") {
        emit showRequested();
        return;
    }
    if (action != "link" || !json.contains("arguments") || !json["arguments"].is_array()) {
        qvLogWarning(u"Single instance: unknown message dropped"_qs);
        return;
    }
    QStringList arguments;
    for (const auto& argument : json["arguments"])
        arguments.append(argument.is_string() ? QString::fromStdString(argument.get<std::string>())
                                              : QString());
    emit linkReceived(arguments.value(0), arguments);
}
