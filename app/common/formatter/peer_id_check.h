#pragma once

#include <QString>

// What the ID field may hand to `connect`: a numeric ID or a custom ID, or an address (an IPv4 or
// IPv6 address or a host name, with an optional port); either may carry the relay suffix "/r" (or
// "\r"), a server after "@" and a "?key=" part. Blanks are ignored, as `connect` removes them.
enum class PeerTextProblem {
    none,
    tooLong,   // longer than any ID or address can be
    forbidden, // control characters or characters no ID or address has
    malformed, // allowed characters in no ID or address form
};

// The longest text the field takes, blanks included.
inline constexpr int kPeerTextMaxLength = 300;

// Refuses only what can never become valid by typing more: too long, or a character that no form
// has. The field's validator uses it on every keystroke and paste.
PeerTextProblem peerTextInputProblem(const QString& text);
// The full check before connecting; an empty text is `malformed`.
PeerTextProblem peerTextProblem(const QString& text);
// The short message for the field (a translation key), empty for `none`.
QString peerTextProblemMessage(PeerTextProblem problem);
