#pragma once

#include <QString>

#include <optional>

// The IP and ID whitelists as the security dialogs read and store them: items joined by "," with no
// blanks; `emptyValue` stands for the empty list (defaultOptionWhitelist).

// What a whitelist text stores: its value, or the first item that is refused.
struct WhitelistCheck {
    QString value;
    std::optional<QString> invalidItem;
};

// Items separated by blanks, commas, semicolons or line breaks; each an IPv4 or IPv6 address with an
// optional prefix length. Empty items are kept, so a trailing separator is refused.
WhitelistCheck checkIpWhitelist(const QString& text, const QString& emptyValue);
// As the IP whitelist, but empty items are dropped and an item is refused only for control
// characters (wildcards are fine).
WhitelistCheck checkIdWhitelist(const QString& text, const QString& emptyValue);
// The stored option as the dialog's field shows it: one item per line.
QString whitelistFieldText(const QString& stored, const QString& emptyValue);
