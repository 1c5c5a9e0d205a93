#pragma once

class FFI;
class OverlayDialogManager;

// The session's trackpad speed: the editor with OK and Cancel; OK stores a valid, changed speed
// (10 to 1000) for the session and hands it to the input model, then closes; an invalid one shows
// what is allowed; a failed save says so and leaves the dialog open.
void showTrackpadSpeedDialog(FFI* ffi, OverlayDialogManager* dialogManager);
