#pragma once

class FFI;
class QWidget;

// The toolbar's voice-call and record buttons, which change with the session's state: each is a
// slot that rebuilds its button when the call or the recording changes.
QWidget* voiceCallSlot(FFI* ffi);
QWidget* recordSlot(FFI* ffi);
