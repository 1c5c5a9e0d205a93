#pragma once

class FFI;
class OverlayDialogManager;

// The session's trackpad speed: the editor with OK and Cancel; OK stores a valid speed (10 to 1000)
// for the session and hands it to the input model, an invalid one shows what is allowed.
void showTrackpadSpeedDialog(FFI* ffi, OverlayDialogManager* dialogManager);
