#pragma once

#include <QString>

#include <functional>

// Looks a UI text up for the current locale. The window context holds the window's translator
// (the core's, once the core is up); an empty one is the identity.
using Translator = std::function<QString(const QString&)>;

// The UI translation rule: a text beginning "Failed to" that holds ": " is translated piece by
// piece (split at every ": ", each piece by this rule again, joined with ": "); anything else goes
// to `base` whole.
QString translate(const Translator& base, const QString& text);

// The message-box rule on top of `translate`: "Failed…: …" by pieces, "word_tip rest" as the tip
// word and the rest, everything else whole.
QString translateText(const Translator& base, const QString& text);
