#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One main window per application name and user. A window listens on a local socket named after
// the runner's window class and its title; a later start finds it there and either asks it to come
// up or hands it its command line, which the running window receives as a link.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The per-user socket for windows titled `title` (a fixed-length name, whatever the title holds).
    static QString serverName(const QString& title);

    // Connects to the window titled `title`; nothing when none runs.
    static std::unique_ptr<QLocalSocket> connectTo(const QString& title);
    static bool sendShow(QLocalSocket& socket);
    static bool sendCommandLine(QLocalSocket& socket, const QStringList& arguments);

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

    QLocalServer* _server = nullptr;
};
