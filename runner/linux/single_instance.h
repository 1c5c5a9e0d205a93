#pragma once

#include "local_socket.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

// One main window per application name and user. A window listens on a local socket named after
// the runner's window class and its title; a later start finds it there and either asks it to come
// up or hands it its command line, which the running window receives as a link.
//
// The socket lives in a folder of the user alone (the runtime folder, else a private folder in the
// temporary folder), checked by owner and mode; a later start talks only to a listener of the same
// user. The listener takes a bounded number of connections, each for a bounded time, and comes
// back when it was closed under it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The per-user socket for windows titled `title` (a fixed-length name, whatever the title holds);
    // empty when the user has no private folder for it.
    static QString serverName(const QString& title);

    // Connects to the window titled `title`; an empty socket when none runs or the listener is not
    // the user's. The send functions close the socket: the message ends where the connection does.
    static LocalSocket connectTo(const QString& title);
    static bool sendShow(LocalSocket& socket);
    static bool sendCommandLine(LocalSocket& socket, const QStringList& arguments);

    // A message of a later start: a request to come up, or its command line.
    struct Message {
        bool isShow = false;
        QStringList arguments;
    };
    // Nothing for a message that is neither.
    static std::optional<Message> decodeMessage(const QByteArray& bytes);

    // Starts listening for later starts; a socket left by a crashed process is replaced.
    bool listen(const QString& title);
    bool isListening() const { return bool(_listener); }

signals:
    void showRequested();
    // `link` is the first argument of the other start's command line.
    void linkReceived(const QString& link, const QStringList& commandLine);

private:
    class Connection;

    void onNewConnection();
    void drop(Connection* connection);
    void onMessage(const QByteArray& message);
    void restoreListener();
    void closeListener();

    QString _title;
    std::string _path;
    LocalSocket _listener;
    // The socket file this listener made, so that only it is removed at the end.
    dev_t _socketDevice = 0;
    ino_t _socketInode = 0;
    std::unique_ptr<QSocketNotifier> _listenerNotifier;
    QTimer* _listenerCheck = nullptr;
    std::vector<Connection*> _connections; // children, oldest first
};
