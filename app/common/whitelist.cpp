/*
 * Turns typed whitelist text into its stored form and back. Both checks trim, split at the same
 * separators and stop at the first refused item, so a caller must look at `invalidItem` before
 * using `value`, which is empty on refusal.
 */
#include "whitelist.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QRegularExpression& separators() {
    static const QRegularExpression pattern(u"[\\s,;\\n]+"_qs);
    return pattern;
}

// An octet with a leading zero such as "01" is refused, and so is the prefix "/0": lengths run
// from 1 to 32 or 1 to 128.
bool isIpItem(const QString& item) {
    static const QRegularExpression ipv4(
        u"^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\."
        "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)"
        "(\\/([1-9]|[1-2][0-9]|3[0-2])){0,1}$"_qs);
    static const QRegularExpression ipv6(
        u"^(((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*::((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*|"
        "((?:[0-9A-Fa-f]{1,4}))((?::[0-9A-Fa-f]{1,4})){7})(\\/([1-9]|[1-9][0-9]|1[0-1][0-9]|12[0-8])){0,1}$"_qs);
    return ipv4.match(item).hasMatch() || ipv6.match(item).hasMatch();
}

bool isIdItem(const QString& item) {
    for (const char32_t c : item.toUcs4())
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    return true;
}

// With no items left, as for the ID text ",;", the option gets `emptyValue` instead of "".
QString stored(const QStringList& items, const QString& emptyValue) {
    const QString joined = items.join(u',');
    return joined.trimmed().isEmpty() ? emptyValue : joined;
}

} // namespace

WhitelistCheck checkIpWhitelist(const QString& text, const QString& emptyValue) {
    const QString trimmed = text.trimmed();
    const QStringList items = trimmed.isEmpty() ? QStringList() : trimmed.split(separators());
    for (const auto& item : items)
        if (!isIpItem(item)) return {QString(), item};
    return {stored(items, emptyValue), std::nullopt};
}

WhitelistCheck checkIdWhitelist(const QString& text, const QString& emptyValue) {
    const QString trimmed = text.trimmed();
    const QStringList items =
        trimmed.isEmpty() ? QStringList() : trimmed.split(separators(), Qt::SkipEmptyParts);
    for (const auto& item : items)
        if (!isIdItem(item)) return {QString(), item};
    return {stored(items, emptyValue), std::nullopt};
}

QString whitelistFieldText(const QString& stored, const QString& emptyValue) {
    if (stored == emptyValue) return {};
    return stored.split(u',').join(u'\n');
}
