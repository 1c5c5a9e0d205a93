#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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
    using QObject::QObject;

    // The per-user socket for windows titled `title` (a fixed-length name, whatever the title holds);
    // empty when the user has no private folder for it.
    static QString serverName(const QString& title);

    // Connects to the window titled `title`; nothing when none runs or the listener is not the user's.
    static std::unique_ptr<QLocalSocket> connectTo(const QString& title);
    static bool sendShow(QLocalSocket& socket);
    static bool sendCommandLine(QLocalSocket& socket, const QStringList& arguments);

    // A message of a later start: a request to come up, or its command line.
    struct Message {
        bool isShow = false;
        QStringList arguments;
    };
    // Nothing for a message that is neither.
    static std::optional<Message> decodeMessage(const QByteArray& bytes);

    // Starts listening for later starts; a socket left by a crashed process is replaced.
    bool listen(const QString& title);
    bool isListening() const { return _server && _server->isListening(); }

signals:
    void showRequested();
    // `link` is the first argument of the other start's command line.
    void linkReceived(const QString& link, const QStringList& commandLine);

private:
    void onNewConnection();
    void onMessage(const QByteArray& message);
    void restoreListener();

    QLocalServer* _server = nullptr;
    QString _title;
    QList<QPointer<QLocalSocket>> _connections; // oldest first
    QTimer* _listenerCheck = nullptr;
};
