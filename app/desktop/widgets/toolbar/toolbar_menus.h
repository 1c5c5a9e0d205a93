#pragma once

// The session toolbar's menus, for the toolbar frame: each `show…Menu` opens that button's drop-down
// below `anchor` (the toolbar button) for the session `ffi` of peer `peerId`, and returns it (it deletes
// itself once closed). The `…Items` functions build the rows each drop-down shows, as data.
#include "desktop/widgets/toolbar/toolbar_drop_down.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class FFI;
class MenuEntryButton;
class QWidget;

// What the display menu needs of the toolbar frame.
struct DisplayMenuHooks {
    std::function<void(bool fullscreen)> setFullscreen;
    // The window's number of session tabs; the window is fitted to a display only while it is 1.
    std::function<int()> remoteCount;
};

// Control Actions ("assets/actions.svg"), before the Display menu.
ToolbarDropDown* showControlMenu(QWidget* anchor, FFI* ffi, const QString& peerId);
QList<ToolbarMenuItem> controlMenuItems(FFI* ffi, const QString& peerId);

// Display Settings ("assets/display.svg").
ToolbarDropDown* showDisplayMenu(QWidget* anchor, FFI* ffi, const QString& peerId, DisplayMenuHooks hooks = {});
QCoro::Task<QList<ToolbarMenuItem>> displayMenuItems(FFI* ffi, QString peerId, ToolbarDropDown* dropDown,
                                                     DisplayMenuHooks hooks = {});

// Keyboard Settings ("assets/keyboard_mouse.svg"), remote-desktop sessions only, and only while the
// session has the keyboard permission (`hasKeyboardMenu`).
bool hasKeyboardMenu(FFI* ffi);
ToolbarDropDown* showKeyboardMenu(QWidget* anchor, FFI* ffi, const QString& peerId);
QCoro::Task<QList<ToolbarMenuItem>> keyboardMenuItems(FFI* ffi, QString peerId);

// Chat ("assets/chat.svg"): "Text chat" opens or closes the chat window 12 px below the button's
// top-left corner; "Voice call" asks the peer for a call.
ToolbarDropDown* showChatMenu(QWidget* anchor, FFI* ffi, const QString& peerId);
QList<ToolbarMenuItem> chatMenuItems(FFI* ffi, const QString& peerId, QWidget* anchor);

// The voice-call button follows the session's call: none, "Waiting" (assets/call_wait.svg, red; a
// press withdraws the request) or "Voice call" (assets/voice_call.svg) with this drop-down.
enum class VoiceCallButton { none, waiting, connected };
VoiceCallButton voiceCallButton(FFI* ffi);
void closeVoiceCall(FFI* ffi);
ToolbarDropDown* showVoiceCallMenu(QWidget* anchor, FFI* ffi);
QCoro::Task<QList<ToolbarMenuItem>> voiceCallMenuItems(FFI* ffi);

// The record button ("assets/rec.svg"): hidden by "hide-recording-button" or a withdrawn permission
// (unless a recording runs); red with "Stop session recording" while recording.
struct RecordButtonState {
    bool visible = false;
    bool recording = false;
    QString tooltip; // untranslated

    friend bool operator==(const RecordButtonState&, const RecordButtonState&) = default;
};
RecordButtonState recordButtonState(FFI* ffi);
void toggleRecording(FFI* ffi);

// The session tab menu's "Insert Lock" and "Insert Ctrl + Alt + Del": send without waiting, then
// `dismiss`.
std::shared_ptr<MenuEntryButton> insertLockEntry(FFI* ffi, std::function<void()> dismiss);
std::shared_ptr<MenuEntryButton> insertCtrlAltDelEntry(FFI* ffi, std::function<void()> dismiss);
