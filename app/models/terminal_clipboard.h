#pragma once

#include "models/terminal_surface.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What an OSC 52 write of a remote program may do.
enum class TerminalClipboardWritePermission { allowed, denied, unconfigured };
QString terminalClipboardWritePermissionText(TerminalClipboardWritePermission permission);

// The policy: the session's clipboard permission first, then the local option
// "allow-terminal-clipboard-write" ("Y", "N" or empty), then whether the user can be asked.
TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool sessionAllowsClipboard);

inline constexpr qsizetype kTerminalClipboardBase64Limit = 22'369'624; // the base64 length of 16 MiB
inline constexpr qsizetype kTerminalClipboardByteLimit = 16 * 1024 * 1024;
// The text of an OSC 52 payload: base64 of strict UTF-8 within the limits, else none (logged).
std::optional<QString> decodeTerminalClipboardPayload(const QString& base64);

// Puts the text on the system clipboard as plain text; false (logged) when that failed.
bool writeTerminalClipboardPlatform(const QString& text);
// Writes only when `permission` answers true; then runs `afterWrite` (it may store the consent).
bool completeTerminalClipboardWrite(const std::function<bool()>& permission, const QString& text,
                                    const std::function<void()>& afterWrite = {});

// The terminal of a remote shell: the surface with OSC 52 handled by the write policy. Queries of
// the local clipboard are never answered.
class QuorvaneTerminal : public TerminalSurface {
    Q_OBJECT
public:
    QuorvaneTerminal(std::function<TerminalClipboardWritePermission()> clipboardWritePermission,
                     std::function<void(const QString&)> onClipboardWriteBlocked,
                     std::function<void(const QString&)> onClipboardWriteSucceeded, int maxLines = 10000,
                     QObject* parent = nullptr);

    std::function<TerminalClipboardWritePermission()> clipboardWritePermission;
    std::function<bool(const QString&)> clipboardWriter = writeTerminalClipboardPlatform;
    std::function<void(const QString&)> onClipboardWriteBlocked;
    std::function<void(const QString&)> onClipboardWriteSucceeded;

private:
    void handlePrivateOsc(const QString& code, const QStringList& arguments);
    void writeClipboard(const QString& text);
};

// The source of a blocked write: the tab that produced it.
struct TerminalClipboardSource {
    QString peerId;
    QString tabKey;
    int terminalId = 0;
    friend bool operator==(const TerminalClipboardSource&, const TerminalClipboardSource&) = default;
};

struct TerminalClipboardNoticeRequest {
    TerminalClipboardSource source;
    QString text;
    bool askPermission = false; // true: the notice asks to enable writes; false: offers a manual copy
};

// The window's one clipboard notice: which write it acts on, whether it is shown, and whether one
// of its actions is running (then nothing else may start and new writes are dropped).
class TerminalClipboardNoticeCoordinator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<TerminalClipboardNoticeRequest>& current() const { return _current; }
    bool isVisible() const { return _visible; }
    bool isActionInProgress() const { return _actionInProgress; }
    bool buttonsEnabled() const { return _visible && !_actionInProgress && _current; }

    // A request to show when none is shown; none when the write was dropped or the shown notice
    // now acts on it.
    std::optional<TerminalClipboardNoticeRequest>
    recordBlocked(const std::function<bool(const TerminalClipboardSource&)>& permission,
                  const QString& option, const TerminalClipboardSource& source, const QString& text);
    std::optional<TerminalClipboardNoticeRequest> claimCurrentAction();
    void releaseAction();
    bool beginClose();
    std::optional<TerminalClipboardNoticeRequest>
    currentForSource(const TerminalClipboardSource& source) const;
    void clear();

signals:
    void changed();

private:
    std::optional<TerminalClipboardNoticeRequest> _current;
    bool _visible = false;
    bool _actionInProgress = false;
};
