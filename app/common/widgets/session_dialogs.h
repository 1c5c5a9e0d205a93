#pragma once

#include "models/model.h"
#include "models/session_prompts.h"

#include <QPointer>
#include <QWidget>

class FFI;
class OverlayDialogManager;
class Toast;
struct ToastRequest;

// Shows what a session's model asks for, on the session's own dialog manager drawn over `page`:
// message boxes, credential, elevation and other prompts, the waiting box, the note at the end of a
// connection, the screenshot and print-job dialogs, and the session's toasts. The session page
// creates one for its FFI; the model forgets it when it goes.
class SessionDialogs : public SessionPrompts {
    Q_OBJECT
public:
    SessionDialogs(FFI* ffi, QWidget* page);
    ~SessionDialogs() override;

    OverlayDialogManager* dialogManager() const { return _manager; }
    FFI* ffi() const { return _ffi.data(); }

    void dismissAll() override;
    void dismissByTag(const QString& tag) override;
    bool isShown(const QString& tag) const override;
    void closeConnection() override;
    void showLoading(const QString& text) override;
    void msgBox(const SessionMessage& message, MsgBoxActions actions = {}) override;
    void showPrompt(const SessionMessage& message) override;
    void showRelayHint(const SessionMessage& message, Reconnect reconnect) override;
    void showWaitingForImage(const SessionMessage& message) override;
    void showWindowsSessions(const QString& title, const QString& text, const QString& sessions) override;
    void showScreenshotActions() override;
    void showPrinterRequest(int id, const QString& path) override;
    QCoro::Task<bool> showConnEndAudit(std::optional<SessionMessage> message) override;

    // The session's toasts: one at a time, red for errors, a busy box without text; a click closes.
    void showToast(const ToastRequest& toast);

private:
    QPointer<FFI> _ffi;
    OverlayDialogManager* _manager;
    QPointer<QWidget> _toast;
};
