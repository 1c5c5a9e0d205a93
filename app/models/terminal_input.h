#pragma once

#include <QString>
#include <Qt>

class TerminalSurface;

// The keyboard of a terminal view: a Qt key press as terminal input (through the surface, which
// knows the modes the remote program set). False when the key means nothing to a terminal.
bool sendTerminalKey(TerminalSurface& surface, int key, Qt::KeyboardModifiers modifiers, const QString& text);

// What a paste sends: line breaks (CR LF, LF, CR) as CR, the way Enter types them; every other
// control (C0 but TAB, DEL, C1) as a space, so pasted text can never end or escape bracketed paste
// ("ESC [201~") nor act as a typed key. The same with bracketed paste on or off.
QString terminalPasteText(const QString& text);

// Ctrl+C (no Shift, Alt or Meta) as a press or repeat: copies the selection when there is one.
bool isSelectionCopyShortcut(int key, Qt::KeyboardModifiers modifiers);
