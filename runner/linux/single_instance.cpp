#include "single_instance.h"

#include "qv_log.h"
#include "single_instance_constants.h"
#include "startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace single_instance;

namespace {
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
bool isSameUser(const LocalSocket& socket) {
    return socket.peerUser() == ::getuid();
}

bool send(LocalSocket& socket, const nlohmann::ordered_json& message) {
    const bool written = socket.writeAll(message.dump(), kWriteTimeout);
    socket.close(); // the end of the message
    return written;
}

bool isSameFile(const struct stat& status, dev_t device, ino_t inode) {
    return S_ISSOCK(status.st_mode) && status.st_dev == device && status.st_ino == inode;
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

// One later start's connection. Its message is what it sends before it closes, read as it comes
// within a size and a time, so that no connection holds memory or a file handle for long.
class SingleInstance::Connection : public QObject {
public:
    Connection(LocalSocket socket, SingleInstance* owner)
        : QObject(owner), _socket(std::move(socket)), _notifier(_socket.descriptor(), QSocketNotifier::Read) {
        connect(&_notifier, &QSocketNotifier::activated, this, [this, owner] { read(owner); });
        QTimer::singleShot(kMessageTimeout, this, [this, owner] {
            qvLogWarning(u"Single instance: a connection sent no message in time; dropped"_qs);
            owner->drop(this);
        });
    }

    // Closes at once; the object goes on a later turn (it may be inside its own notifier's call).
    void close() {
        _notifier.setEnabled(false);
        _socket.close();
        deleteLater();
    }

private:
    void read(SingleInstance* owner) {
        const auto limit = std::size_t(kMaxMessageBytes) + 1;
        for (;;) {
            const auto status =
                _socket.readSome(_buffer, std::min<std::size_t>(64 * 1024, limit - _buffer.size()));
            if (_buffer.size() > std::size_t(kMaxMessageBytes)) {
                qvLogWarning(u"Single instance: message too long, dropped"_qs);
                owner->drop(this);
                return;
            }
            switch (status) {
            case LocalSocket::ReadStatus::Read:
                continue;
            case LocalSocket::ReadStatus::Empty:
                return;
            case LocalSocket::ReadStatus::End: {
                const auto message = QByteArray::fromStdString(_buffer);
                owner->drop(this);
                if (!message.isEmpty()) owner->onMessage(message); // empty: a start that only looked
                return;
            }
            case LocalSocket::ReadStatus::Failed:
                qvLogWarning(u"Single instance: a connection failed before its message ended; dropped"_qs);
                owner->drop(this);
                return;
            }
        }
    }

    LocalSocket _socket;
    QSocketNotifier _notifier; // after the socket: it goes first
    std::string _buffer;
};

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    closeListener();
}

LocalSocket SingleInstance::connectTo(const QString& title) {
    const auto name = serverName(title);
    if (name.isEmpty()) return {};
    std::error_code error;
    auto socket = LocalSocket::connectTo(QFile::encodeName(name).toStdString(), kConnectTimeout, error);
    if (!socket) return {};
    if (!isSameUser(socket)) {
        qvLogWarning(u"Single instance: the listener at "_qs + name + u" is not this user's; ignored"_qs);
        return {};
    }
    return socket;
}

bool SingleInstance::sendShow(LocalSocket& socket) {
    return send(socket, {{"action", "show"}});
}

bool SingleInstance::sendCommandLine(LocalSocket& socket, const QStringList& arguments) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& argument : arguments)
        list.push_back(argument.toStdString());
    return send(socket, {{"action", "link"}, {"arguments", list}});
}

bool SingleInstance::listen(const QString& title) {
    _title = title;
    if (!_listenerCheck) {
        // Without a listener the next start would become a second main window.
        _listenerCheck = new QTimer(this);
        _listenerCheck->setInterval(kListenerCheckPeriod);
        connect(_listenerCheck, &QTimer::timeout, this, &SingleInstance::restoreListener);
        _listenerCheck->start();
    }
    closeListener();
    const auto name = serverName(title);
    if (name.isEmpty()) return false;
    const auto path = QFile::encodeName(name).toStdString();
    std::error_code error;
    auto listener = LocalSocket::listenAt(path, kListenBacklog, error);
    if (error == std::errc::address_in_use && !connectTo(title)) {
        // Left by a process that ended without removing it: no one answers there.
        ::unlink(path.c_str());
        listener = LocalSocket::listenAt(path, kListenBacklog, error);
    }
    struct stat status {};
    if (listener && ::lstat(path.c_str(), &status) != 0) error = {errno, std::generic_category()};
    if (!listener || error) {
        qvLogWarning(u"Single instance: can't listen on "_qs + name + u": "_qs +
                     QString::fromStdString(error.message()));
        return false;
    }
    _listener = std::move(listener);
    _path = path;
    _socketDevice = status.st_dev;
    _socketInode = status.st_ino;
    _listenerNotifier = std::make_unique<QSocketNotifier>(_listener.descriptor(), QSocketNotifier::Read);
    connect(_listenerNotifier.get(), &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::closeListener() {
    _listenerNotifier.reset();
    if (!_listener) return;
    // Only the file this listener made: another window may listen at the same path by now.
    struct stat status {};
    if (::lstat(_path.c_str(), &status) == 0 && isSameFile(status, _socketDevice, _socketInode))
        ::unlink(_path.c_str());
    _listener.close();
}

void SingleInstance::restoreListener() {
    struct stat status {};
    if (_listener && ::lstat(_path.c_str(), &status) == 0) {
        // accept() failed the last time (file handles ran out): try again now.
        _listenerNotifier->setEnabled(true);
        return;
    }
    if (listen(_title)) qvLogWarning(u"Single instance: listening again"_qs);
}

void SingleInstance::onNewConnection() {
    for (;;) {
        std::error_code error;
        auto socket = _listener.accept(error);
        if (error) {
            // The start stays in the queue; restoreListener() accepts again shortly, rather than this
            // notifier firing again at once for as long as the cause lasts.
            qvLogWarning(u"Single instance: can't accept a connection: "_qs +
                         QString::fromStdString(error.message()));
            _listenerNotifier->setEnabled(false);
            return;
        }
        if (!socket) return;
        if (!isSameUser(socket)) {
            qvLogWarning(u"Single instance: refused a connection from another user"_qs);
            continue;
        }
        // A flood of connections must not hold memory or file handles: the oldest goes first.
        while (_connections.size() >= std::size_t(kMaxConnections))
            drop(_connections.front());
        _connections.push_back(new Connection(std::move(socket), this));
    }
}

void SingleInstance::drop(Connection* connection) {
    const auto found = std::find(_connections.begin(), _connections.end(), connection);
    if (found == _connections.end()) return; // already dropped
    _connections.erase(found);
    connection->close();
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
