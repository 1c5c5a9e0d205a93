#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class OverlayDialogManager;

// The questions a file-transfer session asks its user, answered by the page that shows the session.
// Every question answers none when it is closed from outside (the session's dialogs dismissed).
class FileDialogs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using OnRemember = std::function<void(bool)>;
    // The error text to show under the field, or none to accept the name and close.
    using NameCheck = std::function<std::optional<QString>(const QString& name)>;

    // "This is irreversible!" question; with `onRemember` a "Do this for all conflicts" box.
    virtual QCoro::Task<std::optional<bool>> confirmRemove(QString title, QString content, OnRemember onRemember) = 0;
    // Cancel (false), Skip (none) or OK (true) for a file that exists.
    virtual QCoro::Task<std::optional<bool>> confirmOverwrite(QString title, QString path, bool isIdentical,
                                                              OnRemember onRemember) = 0;
    // A one-field dialog; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askName(QString title, QString label, QString initial,
                                                        NameCheck check) = 0;
    // A loading box; returns its tag.
    virtual QString showLoading(const QString& text) = 0;
    virtual void dismissByTag(const QString& tag) = 0;
    virtual void dismissAll() = 0;
    // An error box with a Close button; `text` is shown as plain text.
    virtual void showError(const QString& title, const QString& text) = 0;
    // The session's message box of `type` (the kinds the window's message boxes know).
    virtual void showMsgBox(const QUuid& sessionId, const QString& type, const QString& title,
                            const QString& text) = 0;
    virtual OverlayDialogManager* dialogManager() const = 0;
};
