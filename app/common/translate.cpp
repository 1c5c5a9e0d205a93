/*
 * Translates composite messages in pieces, so that a fixed phrase still finds its entry when the
 * detail after it varies. `translateText` adds the message-box forms and passes its pieces to
 * `translate`, which ends in `lookUp`.
 */
#include "translate.h"

#include <QStringList>

namespace {

// The test comes first because calling an empty std::function throws.
QString lookUp(const Translator& base, const QString& text) {
    return base ? base(text) : text;
}

QString translatePieces(const QString& text, const std::function<QString(const QString&)>& piece) {
    QStringList parts = text.split(u": "_qs);
    for (auto& part : parts)
        part = piece(part);
    return parts.join(u": "_qs);
}

} // namespace

QString translate(const Translator& base, const QString& text) {
    if (text.startsWith(u"Failed to"_qs) && text.contains(u": "_qs)) {
        // A piece that again holds ": " cannot exist after the split, so each piece goes to `base` whole.
        return translatePieces(text, [&base](const QString& part) { return translate(base, part); });
    }
    return lookUp(base, text);
}

QString translateText(const Translator& base, const QString& text) {
    if (text.startsWith(u"Failed"_qs) && text.contains(u": "_qs))
        return translatePieces(text, [&base](const QString& part) { return translate(base, part); });
    // "x_tip a b" is looked up as "x_tip" and "a b"; a text that starts with a blank has no tip
    // word.
    const qsizetype blank = text.indexOf(u' ');
    if (blank > 0 && text.left(blank).endsWith(u"_tip"_qs))
        return translate(base, text.left(blank)) + u' ' + translate(base, text.mid(blank + 1));
    return translate(base, text);
}
