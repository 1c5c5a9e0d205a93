#pragma once

#include <QString>

#include <chrono>
#include <functional>

// Texts shown across pages: sizes, durations and connection kinds.

// Whole bytes, else two decimals and the unit: "0 B", "6 B", "1.00 KB", "1.50 MB", "2.00 GB".
QString readableFileSize(double size);
// "hh:mm:ss" with hours not wrapped at a day ("100:00:00"); a negative duration shows as zero.
QString formatDurationToTime(std::chrono::milliseconds duration);
// The first UTF-16 unit in upper case.
QString toCapitalized(const QString& text);
// Every space made a no-break space, so that a label does not wrap inside the text.
QString nonBreaking(const QString& text);

// Text that came from a peer (names, IDs, chat, file names), ready to show: isolated from the text
// around it (first-strong isolate) and with every control character shown as a visible mark, so
// that bidi overrides, escapes or NULs in it cannot reorder or hide what is shown. `multiline`
// keeps line breaks and tabs (chat and message texts); elsewhere they are shown as marks too.
// Without `isolate` only the controls are shown (a window title stands alone, and some title bars
// draw the isolate marks as boxes).
QString displayPeerText(const QString& text, bool multiline = false, bool isolate = true);
// A label for a button, menu entry or tab, which take "&" as a mnemonic: each "&" doubled, so
// "R&D" shows as "R&D".
QString withoutMnemonics(const QString& text);

// A tooltip that shows `text` as it stands: tooltips render text as HTML when it looks like HTML,
// so a name holding "<h1>" would show a heading. Empty text stays empty (no tooltip).
QString plainToolTip(const QString& text);

using Translate = std::function<QString(const QString&)>;
// "Relayed and encrypted connection (TCP)" and the like; the sentence goes through `translate`
// (the window's translation; untranslated when none is given). A "Relay" stream is shown as TCP.
QString getConnectionText(bool secure, bool direct, const QString& streamType,
                          const Translate& translate = {});
