#pragma once

#include "models/session_prompts.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>

#include <chrono>
#include <functional>
#include <optional>

class FFI;
class OverlayDialogManager;

// The note field of the audit dialogs: several lines, at most 256 characters; Enter adds a line,
// Escape runs `onEscape`.
class NoteTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 256;
    explicit NoteTextField(std::function<void()> onEscape, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void limitLength();
    std::function<void()> _onEscape;
};

// The note asked for at the end of a connection, in place of the close question (no message) or of
// an error box. True when the user chose to keep the session; false otherwise, also when the note
// does not apply or the dialog was dismissed.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI* ffi, OverlayDialogManager* dialogManager,
                                                      std::optional<SessionMessage> message,
                                                      std::chrono::milliseconds noteTimeout);
