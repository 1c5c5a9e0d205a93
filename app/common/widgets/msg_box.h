#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class OverlayDialogManager;
class WindowUi;
class QWidget;

struct MsgBoxOptions {
    std::function<void()> onSubmit;
    std::function<void(OverlayDialogManager* dialogManager, const QUuid& sessionId, bool forceRelay)>
        reconnect;
    std::optional<int> reconnectTimeout; // seconds
    std::optional<int> submitTimeout;    // seconds
};

// The session message box: dismisses every dialog of `dialogManager`, then shows the box of `type`
// (flag words such as "error", "nook", "nocancel", "hasclose", "custom") with its buttons, from left
// to right JumpLink, Reconnect, Close, Cancel, OK.
void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager* dialogManager, MsgBoxOptions options = {});

// The tag a message box is shown under: session id, type, title, text and link joined with "-".
QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link);

// A plain titled box without tag; Escape closes it.
void msgBoxCommon(OverlayDialogManager* dialogManager, const QString& title, QWidget* content,
                  QList<QWidget*> buttons);

// The body of a message box: the type's icon beside the translated title and text.
QWidget* msgboxContent(const WindowUi* ui, const QString& type, const QString& title, const QString& text);
// A message box lays out at most this much of its text; the rest is cut, marked and can be copied.
inline constexpr qsizetype kMaxDialogTextLength = 2'000;
inline constexpr int kMaxDialogTextLines = 25;
// The part of a text a message box shows: all of a short text, else at most the limits above.
QString dialogTextHead(const QString& text);
// Selectable text whose http(s) links can be clicked; a text beyond the limits shows its head, a
// "(truncated)" mark and a button that copies the whole text.
QWidget* createDialogContent(const WindowUi* ui, const QString& text);
// The icon of a message type, or nullptr when the type has none.
QWidget* msgboxIcon(const QString& type);
// The name of the icon of a message type ("cancel", "hourglass", "check_circle", "admin", "info"), or "".
QString msgboxIconName(const QString& type);
QColor msgboxColor(const QString& type);

// A link as it is opened: without the trailing punctuation that ends a sentence.
QString trimLinkPunctuation(const QString& link);
