/*
 * Independent helpers that turn values and peer-supplied text into strings fit for display.
 */
#include "text_formats.h"

#include <QTextDocument>

#include <cmath>

namespace {

constexpr double kKilo = 1024.0;
constexpr double kMega = kKilo * 1024.0;
constexpr double kGiga = kMega * 1024.0;

QString twoDecimals(double value) {
    return QString::number(value, 'f', 2);
}

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString readableFileSize(double size) {
    // Bytes are whole: "6 B", never "6.00 B".
    if (size < kKilo) return QString::number(size, 'f', 0) + u" B"_qs;
    // The unit is chosen before rounding: 1536 gives "1.50 KB", and one byte below a megabyte
    // gives "1024.00 KB".
    if (size < kMega) return twoDecimals(size / kKilo) + u" KB"_qs;
    if (size < kGiga) return twoDecimals(size / kMega) + u" MB"_qs;
    return twoDecimals(size / kGiga) + u" GB"_qs;
}

QString formatDurationToTime(std::chrono::milliseconds duration) {
    const qint64 total =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    // Hours do not wrap into days: 3725 seconds give "01:02:05", and 100 hours give "100:00:00".
    // Negative durations were raised to zero above.
    return twoDigits(total / 3600) + u':' + twoDigits(total / 60 % 60) + u':' + twoDigits(total % 60);
}

QString toCapitalized(const QString& text) {
    if (text.isEmpty()) return text;
    QString capitalized = text;
    // Only the first UTF-16 unit changes; the rest keeps its case.
    capitalized[0] = capitalized[0].toUpper();
    return capitalized;
}

QString nonBreaking(const QString& text) {
    QString result = text;
    return result.replace(u' ', QChar(0x00A0));
}

QString getConnectionText(bool secure, bool direct, const QString& streamType, const Translate& translate) {
    QString sentence;
    if (secure && direct)
        sentence = u"Direct and encrypted connection"_qs;
    else if (secure)
        sentence = u"Relayed and encrypted connection"_qs;
    else if (direct)
        sentence = u"Direct and unencrypted connection"_qs;
    else
        sentence = u"Relayed and unencrypted connection"_qs;
    // The whole sentence is the translation key, so the stream type is added afterwards. Without a
    // translate function the English text is used.
    QString text = translate ? translate(sentence) : sentence;
    const QString shownStream = streamType == u"Relay"_qs ? u"TCP"_qs : streamType;
    if (!shownStream.isEmpty()) text += u" ("_qs + shownStream + u')';
    return text;
}

namespace {

// Characters that change how the text around them is ordered or shown, but draw nothing.
bool isInvisibleControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString displayPeerText(const QString& text, bool multiline, bool isolate) {
    QString shown;
    shown.reserve(text.size() + 2);
    // The isolate keeps the text's direction from reordering its surroundings. Isolate marks
    // inside the text are spelled out below, so they cannot close this one early.
    if (isolate) shown += QChar(0x2068); // first-strong isolate
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isInvisibleControl(c) || (multiline && (c == u'\n' || c == u'\t'))) {
            shown += ch;
        } else if (c < 0x20) {
            // Each control maps to its picture by offset: a tab, 0x09, becomes U+2409.
            shown += QChar(0x2400 + c); // the control pictures block
        } else if (c == 0x7F) {
            // Delete lies outside that offset range and has its own picture.
            shown += QChar(0x2421);
        } else {
            // The others are shown as at least four hex digits: 0x85 becomes "<U+0085>".
            shown += u"<U+"_qs + QString::number(c, 16).toUpper().rightJustified(4, u'0') + u'>';
        }
    }
    if (isolate) shown += QChar(0x2069); // pop directional isolate
    return shown;
}

QString plainToolTip(const QString& text) {
    // Conversion escapes markup, so a tooltip shows tags literally. Empty text skips it, because
    // the result would hold paragraph tags and no longer be empty.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString withoutMnemonics(const QString& text) {
    QString label = text;
    // Qt draws a doubled ampersand as one literal character: "R&D" becomes "R&&D" and shows as
    // "R&D".
    return label.replace(u'&', u"&&"_qs);
}
