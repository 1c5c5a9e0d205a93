#pragma once
// The shot tools as sections of all-shots: each is a whole tool's main (its own QApplication, its
// stand-in home, its arguments), so the screenshot tool runs each in a process of its own.

// <folder>: both themes.
int addressBookShots(int argc, char** argv);
int fileTransferShots(int argc, char** argv);
int loginShots(int argc, char** argv);
int peerTabsShots(int argc, char** argv);
int portForwardShots(int argc, char** argv);
int sessionDialogsShots(int argc, char** argv);
int settingsDialogsShots(int argc, char** argv);
int terminalShots(int argc, char** argv);
// <light|dark> <folder>: one theme.
int installUpdateShots(int argc, char** argv);
