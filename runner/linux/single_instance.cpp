#include "single_instance.h"

#include "qv_log.h"
#include "single_instance_constants.h"
#include "startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace single_instance;

namespace {
int ms(std::chrono::milliseconds duration) {
    return int(duration.count());
}

// A folder of this user alone: a real folder (not a link), owned by the user, closed to others.
bool isPrivateFolder(const QString& path) {
    struct stat status {};
    const auto native = QFile::encodeName(path);
    return !path.isEmpty() && ::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Where the user's sockets go: the runtime folder, else <temp>/kestrune-<uid> (created 0700);
// empty when neither is private (never a folder others can write to).
QString privateSocketFolder() {
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return runtime;
    if (!runtime.isEmpty()) qvLogWarning(u"Single instance: runtime folder "_qs + runtime + u" is not private"_qs);
    const auto fallback = QDir(QDir::tempPath()).filePath(u"kestrune-"_qs + QString::number(::getuid()));
    ::mkdir(QFile::encodeName(fallback).constData(), 0700); // an existing one is checked below
    if (isPrivateFolder(fallback)) return fallback;
    qvLogWarning(u"Single instance: "_qs + fallback + u" is not a private folder; no single instance"_qs);
    return {};
}

// The user's own processes only: the listener a later start talks to, and the starts a window hears.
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
    const bool written = socket.waitForBytesWritten(ms(kWriteTimeout)) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(ms(kWriteTimeout));
    return written;
}
} // namespace

QString SingleInstance::serverName(const QString& title) {
    const auto folder = privateSocketFolder();
    if (folder.isEmpty()) return {};
    const auto hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const auto name = QString::fromUtf16(kWindowClassName) + u'-' + QString::number(getuid()) + u'-' +
                      QString::fromLatin1(hash);
    return QDir(folder).filePath(name);
}

std::unique_ptr<QLocalSocket> SingleInstance::connectTo(const QString& title) {
    const auto name = serverName(title);
    if (name.isEmpty()) return nullptr;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    if (!socket->waitForConnected(ms(kConnectTimeout))) return nullptr;
    if (!isSameUser(*socket)) {
        qvLogWarning(u"Single instance: the listener at "_qs + name + u" is not this user's; ignored"_qs);
        socket->abort();
        return nullptr;
    }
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
    _title = title;
    if (!_server) {
        // No socket options: the socket's folder is already this user's alone (privateSocketFolder),
        // and the user-only option would build the socket in a temporary folder of its own at each
        // start, a removal the file system makes the start wait for.
        _server = new QLocalServer(this);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        // QLocalServer closes itself (and removes its socket) when accept() fails, as when file
        // handles run out; without a listener the next start would become a second main window.
        _listenerCheck = new QTimer(this);
        _listenerCheck->setInterval(kListenerCheckPeriod);
        connect(_listenerCheck, &QTimer::timeout, this, &SingleInstance::restoreListener);
        _listenerCheck->start();
    }
    const auto name = serverName(title);
    if (name.isEmpty()) return false;
    if (_server->listen(name)) return true;
    if (_server->serverError() == QAbstractSocket::AddressInUseError && !connectTo(title)) {
        QLocalServer::removeServer(name);
        if (_server->listen(name)) return true;
    }
    qvLogWarning(u"Single instance: can't listen on "_qs + name + u": "_qs + _server->errorString());
    return false;
}

void SingleInstance::restoreListener() {
    if (!_server || (_server->isListening() && QFile::exists(_server->fullServerName()))) return;
    _server->close();
    if (listen(_title)) qvLogWarning(u"Single instance: listening again"_qs);
}

void SingleInstance::onNewConnection() {
    while (auto socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            qvLogWarning(u"Single instance: refused a connection from another user"_qs);
            socket->abort();
            continue;
        }
        // A flood of connections must not hold memory or file handles: the oldest goes first.
        _connections.removeAll(nullptr);
        while (_connections.size() >= kMaxConnections)
            if (const auto oldest = _connections.takeFirst()) oldest->abort();
        _connections.append(socket);
        QPointer<QLocalSocket> guarded = socket;
        QTimer::singleShot(kMessageTimeout, socket, [guarded] {
            if (guarded && guarded->state() != QLocalSocket::UnconnectedState) guarded->abort();
        });
        auto buffer = std::make_shared<QByteArray>();
        auto dropped = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [guarded, buffer, dropped] {
            if (!guarded) return;
            buffer->append(guarded->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                qvLogWarning(u"Single instance: message too long, dropped"_qs);
                *dropped = true;
                *buffer = QByteArray();
                guarded->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, guarded, buffer, dropped] {
            if (guarded && !*dropped && guarded->isReadable()) buffer->append(guarded->readAll());
            if (!*dropped && !buffer->isEmpty()) onMessage(*buffer);
            *buffer = QByteArray();
        });
    }
}

std::optional<SingleInstance::Message> SingleInstance::decodeMessage(const QByteArray& bytes) {
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object() || !json.contains("action") || !json["action"].is_string()) return std::nullopt;
    const auto& action = json["action"].get_ref<const std::string&>();
    if (action == "show") return Message{true, {}};
    if (action != "link" || !json.contains("arguments") || !json["arguments"].is_array()) return std::nullopt;
    Message message;
    for (const auto& argument : json["arguments"])
        message.arguments.append(argument.is_string() ? QString::fromStdString(argument.get<std::string>())
                                                      : QString());
    return message;
}

void SingleInstance::onMessage(const QByteArray& bytes) {
    const auto message = decodeMessage(bytes);
    if (!message) {
        qvLogWarning(u"Single instance: unreadable message dropped"_qs);
        return;
    }
    if (message->isShow)
        emit showRequested();
    else
        emit linkReceived(message->arguments.value(0), message->arguments);
}
