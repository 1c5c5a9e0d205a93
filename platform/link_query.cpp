/*
 * Finds the key and value spans in a link's query and decodes them one at a time. linkQueryPairs
 * returns offsets into the link it was given, not copies, so a caller can cut out or replace the
 * raw text; decodeLinkQueryPart turns one such piece into readable text. Splitting comes before
 * decoding, so an escaped "&" or "=" stays inside its key or value.
 */
#include "link_query.h"

#include <QByteArray>

QList<LinkQueryPair> linkQueryPairs(QStringView link) {
    QList<LinkQueryPair> pairs;
    const auto question = link.indexOf(u'?');
    const auto hash = link.indexOf(u'#');
    if (question < 0 || (hash >= 0 && hash < question)) return pairs;
    const qsizetype end = hash < 0 ? link.size() : link.indexOf(u'#', question);
    // For "a?x=1&&y#z" end is 8: "x" gets valueStart 4, the empty piece at 6 is skipped, and "y"
    // gets valueStart 8 with length 0.
    for (qsizetype start = question + 1; start < end;) {
        auto stop = link.indexOf(u'&', start);
        if (stop < 0 || stop > end) stop = end;
        if (stop > start) {
            LinkQueryPair pair;
            pair.keyStart = start;
            const auto equals = link.mid(start, stop - start).indexOf(u'='); // within the pair only
            pair.hasValue = equals >= 0;
            pair.keyLength = pair.hasValue ? equals : stop - start;
            pair.valueStart = pair.hasValue ? start + equals + 1 : stop;
            pair.valueLength = stop - pair.valueStart;
            pairs.append(pair);
        }
        start = stop + 1;
    }
    return pairs;
}

namespace {
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
} // namespace

QString decodeLinkQueryPart(QStringView part) {
    // Percent escapes stand for UTF-8 bytes; the text between them is kept as it is.
    QByteArray bytes;
    bytes.reserve(part.size());
    qsizetype plain = 0; // start of the text not yet copied
    const auto flush = [&bytes, &part, &plain](qsizetype upTo) {
        if (upTo > plain) bytes.append(part.mid(plain, upTo - plain).toUtf8());
    };
    for (qsizetype i = 0; i < part.size(); ++i) {
        const auto c = part[i].unicode();
        if (c == u'+') {
            flush(i);
            bytes.append(' ');
            plain = i + 1;
        } else if (c == u'%' && i + 2 < part.size() && hexValue(part[i + 1].unicode()) >= 0 &&
                   hexValue(part[i + 2].unicode()) >= 0) {
            flush(i);
            bytes.append(char(hexValue(part[i + 1].unicode()) * 16 + hexValue(part[i + 2].unicode())));
            plain = i + 3;
            // With the loop's own step this passes the whole escape, so "%2541" gives "%41" and is
            // not decoded twice.
            i += 2;
        }
    }
    flush(part.size());
    // Decoded only now, because one character may span several escapes: "%C3%A9" is one "é".
    return QString::fromUtf8(bytes);
}
