#pragma once

#include "platform_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Engine;

// The links of the program's own scheme that reach this process: the one it was started with and
// those handed over later (another start passes its command line). The host feeds it; registered on
// the main window's engine under kPluginName.
class KESTRUNE_PLATFORM_EXPORT DeepLinks : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "deep_links";

    explicit DeepLinks(QString initialLink = {}, QObject* parent = nullptr)
        : QObject(parent), _initialLink(std::move(initialLink)) {}

    // The links plugin registered on `engine`, or nullptr.
    static DeepLinks* of(const Engine* engine);

    // Empty when the program was not started by a link.
    QString initialLink() const { return _initialLink; }

    // Hands a received link to the listeners (an empty text when the hand-off carried none).
    void receive(const QString& link);
    // Another start handed over its command line: a first argument that is a link goes out as a
    // link, options (such as "--connect ID") as the whole command line.
    void receiveCommandLine(const QStringList& commandLine);

    // Called once the window listens: what arrived while it was still starting goes out now (on
    // the next turn of the event loop, in order), later hand-offs at once.
    void startDelivering();
    bool isDelivering() const { return _delivering; }

signals:
    void linkReceived(const QString& link);
    void commandLineReceived(const QStringList& commandLine);

private:
    // A hand-off kept until the window listens: a link, or a whole command line.
    struct Held {
        bool isCommandLine = false;
        QStringList arguments;
    };
    void hold(const Held& handOff);
    void deliver(const Held& handOff);

    QString _initialLink;
    bool _delivering = false;
    QList<Held> _held;
};
