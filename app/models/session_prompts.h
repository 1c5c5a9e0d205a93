#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A message of the core for the user of a session ("msgbox"): its four texts and whether the core
// offers a retry.
struct SessionMessage {
    QString type;
    QString title;
    QString text;
    QString link;
    bool hasRetry = false;
};

// What the session shows between the connection and its first image.
inline SessionMessage connectedWaitingForImage() {
    SessionMessage message;
    message.type = QStringLiteral("success");
    message.title = QStringLiteral("Successful");
    message.text = QStringLiteral("Connected, waiting for image...");
    return message;
}

// What a session model needs shown to its user. The session's page provides it (the models stay
// headless); every dialog goes to the session's own dialog manager and is tagged as its Part of the
// session says. Without a provider the model only logs.
class SessionPrompts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using Reconnect = std::function<void(bool forceRelay)>;

    struct MsgBoxActions {
        Reconnect reconnect;                 // with reconnectTimeout: a count-down Reconnect button
        std::optional<int> reconnectTimeout; // seconds
        std::function<void()> onSubmit;      // replaces OK's close of the connection
    };

    virtual void dismissAll() = 0;
    virtual void dismissByTag(const QString& tag) = 0;
    virtual bool isShown(const QString& tag) const = 0;
    // Closes the session's tab (or the terminal window).
    virtual void closeConnection() = 0;
    // A loading box whose Cancel closes the connection.
    virtual void showLoading(const QString& text) = 0;

    // The generic session message box, replacing every other dialog of the session.
    virtual void msgBox(const SessionMessage& message, MsgBoxActions actions = {}) = 0;
    // The credential, elevation and wait-for-accept dialogs, chosen by the message's type.
    virtual void showPrompt(const SessionMessage& message) = 0;
    // The relay offer after a failed direct connection, with its composed text.
    virtual void showRelayHint(const SessionMessage& message, Reconnect reconnect) = 0;
    // The box between the connection and the first frame; its Cancel closes the connection.
    virtual void showWaitingForImage(const SessionMessage& message) = 0;
    // The choice among the peer's Windows sessions (a JSON list of {"sid", "name"}).
    virtual void showWindowsSessions(const QString& title, const QString& text, const QString& sessions) = 0;
    // The actions on a taken screenshot (save, copy, discard).
    virtual void showScreenshotActions() = 0;
    // The incoming print job of the peer.
    virtual void showPrinterRequest(int id, const QString& path) = 0;
    // The note at the end of a connection; true when the user chose to keep the session. Without a
    // message it stands for the question whether to close.
    virtual QCoro::Task<bool> showConnEndAudit(std::optional<SessionMessage> message) = 0;
};
