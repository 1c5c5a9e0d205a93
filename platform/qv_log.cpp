#include "qv_log.h"

#include "link_query.h"
#include "log_redaction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

std::recursive_mutex& sinkMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The local time as HH:mm:ss.zzz. Formatted here: QDateTime's local time and format parse cost ten
// times this, and the program writes a few dozen lines before its window is painted.
std::array<char, 32> clockStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1'000'000);
    return text;
}

void writeToStderr(QvLogLevel level, const QString& line) {
    static constexpr const char* kLevelNames[] = {"D", "I", "W", "E"};
    std::fprintf(stderr, "%s %s %s\n", clockStamp().data(), kLevelNames[static_cast<int>(level)],
                 line.toUtf8().constData());
}

QvLogSink& currentSink() {
    static QvLogSink sink = writeToStderr;
    return sink;
}

// Keys are matched case-insensitively: any key holding one of these words, or exactly one of the short ones.
constexpr QLatin1String kSecretWords[] = {QLatin1String("password"), QLatin1String("passwd"),
                                              QLatin1String("token"), QLatin1String("secret")};
// A bare "code" is an error's code (a core failure's, an account server's) and is logged as it is;
// the codes a user types are named as such. In a link's query "code" is an authorisation code.
constexpr QLatin1String kSecretKeys[] = {
    QLatin1String("pin"),          QLatin1String("unlock_pin"),        QLatin1String("hash"),
    QLatin1String("salt"),         QLatin1String("tfa"),               QLatin1String("tfa_code"),
    QLatin1String("tfacode"),      QLatin1String("2fa"),               QLatin1String("totp"),
    QLatin1String("verification_code"), QLatin1String("verificationcode"), QLatin1String("email_code")};
constexpr QLatin1String kQueryCode("code");

// The letters (case-blind), digits, '_' and other characters an ASCII key holds, one bit each: a key
// lacking a character of a secret word cannot hold it, which rules out nearly every key before any
// string is compared.
constexpr auto kCharBits = [] {
    std::array<std::uint32_t, 128> bits{};
    for (std::size_t c = 0; c < bits.size(); ++c) {
        const auto lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        bits[c] = lower >= 'a' && lower <= 'z' ? 1u << (lower - 'a')
                  : c >= '0' && c <= '9'       ? 1u << 26
                  : c == '_'                   ? 1u << 27
                                               : 1u << 28;
    }
    return bits;
}();

template <std::size_t N> constexpr auto charsOfEach(const QLatin1String (&words)[N]) {
    std::array<std::uint32_t, N> bits{};
    for (std::size_t i = 0; i < N; ++i)
        for (qsizetype k = 0; k < words[i].size(); ++k)
            bits[i] |= kCharBits[std::size_t(words[i].data()[k])];
    return bits;
}
constexpr auto kSecretWordChars = charsOfEach(kSecretWords);
constexpr auto kSecretKeyChars = charsOfEach(kSecretKeys);

// `key` is ASCII and holds the characters `chars`.
bool isSecretAsciiKey(QStringView key, std::uint32_t chars) {
    bool maybe = false;
    for (std::size_t i = 0; i < std::size(kSecretKeys); ++i)
        maybe |= key.size() == kSecretKeys[i].size() && chars == kSecretKeyChars[i];
    for (std::size_t i = 0; i < std::size(kSecretWords); ++i)
        maybe |= (chars & kSecretWordChars[i]) == kSecretWordChars[i];
    if (!maybe) return false;
    char lower[64];
    if (key.size() > qsizetype(sizeof lower)) return false; // never reached: only short keys come here
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto c = char(key[i].unicode());
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view text(lower, std::size_t(key.size()));
    for (const auto word : kSecretWords)
        if (text.find(std::string_view(word.data(), std::size_t(word.size()))) != std::string_view::npos) return true;
    for (const auto exact : kSecretKeys)
        if (text == std::string_view(exact.data(), std::size_t(exact.size()))) return true;
    return false;
}

bool isSecretKeyView(QStringView key) {
    // Keys are short ASCII words nearly always.
    if (key.size() <= 64) {
        std::uint32_t chars = 0;
        qsizetype i = 0;
        for (; i < key.size() && key[i].unicode() < 0x80; ++i)
            chars |= kCharBits[key[i].unicode()];
        if (i == key.size()) return isSecretAsciiKey(key, chars);
    }
    for (const auto word : kSecretWords)
        if (key.contains(word, Qt::CaseInsensitive)) return true;
    for (const auto exact : kSecretKeys)
        if (key.compare(exact, Qt::CaseInsensitive) == 0) return true;
    return false;
}

constexpr auto kKeyChars = [] {
    std::array<bool, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c)
        table[std::size_t(c)] = table[std::size_t(c - 'a' + 'A')] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = true;
    table['_'] = table['-'] = true;
    return table;
}();

// Whether a text may hold a secret key at all: one of the words or keys in any case, a percent
// escape (a link's key may spell one in escapes) or a character whose case maps onto ASCII (a key
// is compared case-blind). Most lines hold none of these and go to the log as they are.
bool mayHoldSecretKey(QStringView text) {
    static constexpr auto kFirstChars = [] {
        std::array<bool, 128> first{};
        const auto add = [&first](QLatin1String word) {
            const auto c = std::size_t(word.data()[0]);
            first[c] = true;
            if (c >= 'a' && c <= 'z') first[c - 'a' + 'A'] = true;
        };
        for (const auto word : kSecretWords)
            add(word);
        for (const auto key : kSecretKeys)
            add(key);
        add(kQueryCode);
        first['%'] = true;
        return first;
    }();
    const auto startsWord = [&text](qsizetype at, QLatin1String word) {
        if (word.size() > text.size() - at) return false;
        for (qsizetype k = 0; k < word.size(); ++k) {
            auto c = text[at + k].unicode();
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            if (c != char16_t(word.data()[k])) return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c.unicode() >= 0x80) {
            if (c.toCaseFolded().unicode() < 0x80 || c.toLower().unicode() < 0x80 || c.toUpper().unicode() < 0x80)
                return true;
            continue;
        }
        if (!kFirstChars[c.unicode()]) continue;
        if (c == u'%') return true;
        for (const auto word : kSecretWords)
            if (startsWord(i, word)) return true;
        for (const auto key : kSecretKeys)
            if (startsWord(i, key)) return true;
        if (startsWord(i, kQueryCode)) return true;
    }
    return false;
}

// A key of a link's query: the secret keys and the authorisation "code".
bool isSecretQueryKey(QStringView key) {
    return isSecretKeyView(key) || key.compare(kQueryCode, Qt::CaseInsensitive) == 0;
}

bool isKeyChar(QChar c) {
    return c.unicode() < kKeyChars.size() && kKeyChars[c.unicode()];
}


bool isSpace(QChar c) {
    return c.isSpace();
}

// Where a link that starts at `start` ends in free text: the link reader takes no space, control
// character, quote, angle bracket or backslash.
qsizetype linkEnd(QStringView text, qsizetype start) {
    auto end = start;
    while (end < text.size()) {
        const auto c = text[end];
        if (c.isSpace() || c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'\\') break;
        ++end;
    }
    return end;
}

// Copies a text with some spans replaced; allocates only once something is replaced.
class MaskedText {
public:
    explicit MaskedText(const QString& text) : _text(text) {}

    void mask(qsizetype start, qsizetype end, QStringView mask) {
        if (_out.isNull()) _out.reserve(_text.size());
        _out += QStringView(_text).mid(_copied, start - _copied);
        _out += mask;
        _copied = end;
    }
    QString result() && {
        if (_out.isNull()) return _text;
        _out += QStringView(_text).mid(_copied);
        return std::move(_out);
    }

private:
    const QString& _text;
    QString _out;
    qsizetype _copied = 0;
};

// Masks the secret values of the query of the link at [start, end) of `text`.
void maskLinkQuery(QStringView text, qsizetype start, qsizetype end, QStringView mask, MaskedText& out) {
    const auto link = text.mid(start, end - start);
    for (const auto& pair : linkQueryPairs(link)) {
        if (pair.valueLength == 0 || link.mid(pair.valueStart, pair.valueLength) == mask) continue;
        if (isSecretQueryKey(decodeLinkQueryPart(link.mid(pair.keyStart, pair.keyLength))))
            out.mask(start + pair.valueStart, start + pair.valueStart + pair.valueLength, mask);
    }
}

// One pass over the text: each key is read once, in the form it stands in (a link, a command-line
// flag, a JSON key, plain or escaped inside a JSON string, or key=value), and a secret key's value
// is masked. After a harmless key the scan goes on inside its value, which may hold secrets itself.
class Redactor {
public:
    explicit Redactor(const QString& text) : _text(text), _out(text) {}

    QString run() && {
        const auto n = _text.size();
        qsizetype i = 0;
        while (i < n) {
            if (i > 0 && isKeyChar(_text[i - 1])) { // the scan went on inside a word: the rest is no key
                while (i < n && isKeyChar(_text[i]))
                    ++i;
            }
            while (i < n && !isKeyChar(_text[i]))
                ++i;
            if (i == n) break;
            auto end = i + 1;
            while (end < n && isKeyChar(_text[end]))
                ++end;
            i = std::max(key(i, end), end);
        }
        return std::move(_out).result();
    }

private:
    QChar at(qsizetype i) const { return i >= 0 && i < _text.size() ? _text[i] : QChar(); }
    bool startsAt(qsizetype i, QStringView part) const {
        return i >= 0 && part.size() <= _text.size() - i && std::equal(part.begin(), part.end(), _text.begin() + i);
    }
    qsizetype skipSpaces(qsizetype i) const {
        while (i < _text.size() && isSpace(_text[i]))
            ++i;
        return i;
    }

    // Masks the value [start, end) of a secret key unless it is masked already; returns where the
    // scan goes on.
    qsizetype value(qsizetype start, qsizetype end) {
        if (end <= start) return start;
        if (_text.mid(start, end - start) != kMask) _out.mask(start, end, kMask);
        return end;
    }

    // Handles the key run [start, end); returns where the scan goes on.
    qsizetype key(qsizetype start, qsizetype end) {
        const auto name = _text.mid(start, end - start);
        if (startsAt(end, u"://")) { // a link, read as the link reader reads it
            const auto stop = linkEnd(_text, start);
            maskLinkQuery(_text, start, stop, kMask, _out);
            return stop;
        }
        if (at(start - 1) == u'?' || at(start - 1) == u'&') return queryPair(start, end);
        if (name.size() > 2 && name[0] == u'-' && name[1] == u'-') return flag(name.mid(2), end);
        const bool escaped = at(start - 1) == u'"' && at(start - 2) == u'\\' && startsAt(end, u"\\\"");
        if (escaped || (at(start - 1) == u'"' && at(end) == u'"')) return jsonValue(name, end, escaped);
        if (at(start - 1) == u'"' || at(start - 1) == u'\\' || at(start - 1).isLetterOrNumber()) return end;
        auto from = end;
        if (at(from) == u'=') {
            ++from;
        } else if (at(from) == u':') {
            ++from;
            if (at(from) == u' ') ++from;
        } else {
            return end;
        }
        if (!isSecretKeyView(name)) return from; // go on inside the value
        auto stop = from;
        while (stop < _text.size() && !isSpace(_text[stop]) && !endsValue(stop))
            ++stop;
        // A value that holds keys of its own (a link's query, key=value pairs) may end inside one of
        // their values: it runs to the end of the word instead.
        const auto held = _text.mid(from, stop - from);
        if (held.contains(u'=') || held.contains(u'?')) stop = std::max(stop, linkEnd(_text, from));
        return value(from, stop);
    }

    // Whether the character at `i` ends a key=value value. A bracket ends it only where it closes
    // something (at the end, before a space or another stop): "]x" inside a value is part of it.
    bool endsValue(qsizetype i) const {
        constexpr QStringView kStops = u",;&\"'}]";
        const auto c = _text[i];
        if (!kStops.contains(c)) return false;
        if (c != u']' && c != u'}') return true;
        const auto next = at(i + 1);
        return next.isNull() || isSpace(next) || kStops.contains(next) || next == u')';
    }

    // A pair of a query in a link without a scheme ("1234/r?key=value&..."), read as the link reader
    // reads it: the value runs to the next '&' or '#', whatever it starts with.
    qsizetype queryPair(qsizetype start, qsizetype keyEnd) {
        const auto end = linkEnd(_text, start);
        auto stop = start;
        while (stop < end && _text[stop] != u'&' && _text[stop] != u'#')
            ++stop;
        const auto equals = _text.mid(start, stop - start).indexOf(u'=');
        if (equals < 0) return keyEnd;
        const auto from = start + equals + 1;
        if (!isSecretQueryKey(decodeLinkQueryPart(_text.mid(start, equals)))) return from; // go on inside the value
        return value(from, stop);
    }

    // --key value, --key=value, --key "value with spaces"
    qsizetype flag(QStringView name, qsizetype end) {
        auto from = end;
        if (at(from) == u'=')
            ++from;
        else if (isSpace(at(from)))
            from = skipSpaces(from);
        else
            return end;
        if (!isSecretKeyView(name)) return from;
        auto stop = from;
        if (at(from) == u'"') {
            stop = _text.indexOf(u'"', from + 1);
            stop = stop < 0 ? _text.size() : stop + 1;
        } else {
            while (stop < _text.size() && !isSpace(_text[stop]))
                ++stop;
        }
        return value(from, stop);
    }

    // "key": "value" or "key": number; inside a JSON string the quotes are escaped (\"key\":\"value\").
    qsizetype jsonValue(QStringView name, qsizetype end, bool escaped) {
        auto from = skipSpaces(end + (escaped ? 2 : 1));
        if (at(from) != u':') return end;
        from = skipSpaces(from + 1);
        if (!isSecretKeyView(name)) return from;
        const QStringView quote = escaped ? QStringView(u"\\\"") : QStringView(u"\"");
        if (startsAt(from, quote)) {
            from += quote.size();
            auto stop = from;
            while (stop < _text.size() && !startsAt(stop, quote)) {
                if (!escaped && _text[stop] == u'\\') ++stop;                     // \x inside "..."
                else if (escaped && startsAt(stop, u"\\\\")) ++stop;           // \\ inside \"...\"
                else if (escaped && _text[stop] == u'"') return from;          // not the escaped form
                ++stop;
            }
            if (stop >= _text.size()) return from; // no closing quote: not a JSON value
            return value(from, stop);
        }
        auto stop = from;
        if (at(stop) == u'-') ++stop;
        if (!at(stop).isDigit()) return from;
        while (stop < _text.size() && (_text[stop].isDigit() || QStringView(u".eE+-").contains(_text[stop])))
            ++stop;
        return value(from, stop);
    }

    static constexpr QStringView kMask = u"***";
    QStringView _text; // views only: a QString::mid would allocate at every key
    MaskedText _out;
};

} // namespace

namespace {

// Characters that can break a line, hide text or reorder it when the log is read.
bool needsLogEscape(char32_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0xad ||
           (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

void appendLogEscape(QString& out, char32_t c) {
    switch (c) {
    case u'\n': out += u"\\n"; return;
    case u'\r': out += u"\\r"; return;
    case u'\t': out += u"\\t"; return;
    default: break;
    }
    out += c < 0x100 ? u"\\x%1"_qs.arg(uint(c), 2, 16, QChar(u'0'))
                     : u"\\u%1"_qs.arg(uint(c), 4, 16, QChar(u'0'));
}

}  // namespace

QString logText(QStringView outside, qsizetype maxLength) {
    maxLength = std::max<qsizetype>(maxLength, 0);
    // Masked before the cut: a value cut short loses its closing quote, and qvLog's pass over the
    // whole line would no longer see it as a value. Only a reach past the cut is read, so a text of
    // megabytes costs no more than a short one; no secret's value runs beyond it.
    constexpr qsizetype kRedactionReach = 64 * 1024;
    const auto read =
        outside.size() - maxLength > kRedactionReach ? maxLength + kRedactionReach : outside.size();
    const QString text = redactSecrets(outside.left(read).toString());
    const auto kept = std::min(text.size(), maxLength);
    QString out;
    out.reserve(kept + 16);
    for (qsizetype i = 0; i < kept; ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < kept && text[i + 1].isLowSurrogate()) {
            out += unit;
            out += text[++i];
        } else if (unit.isSurrogate()) {
            appendLogEscape(out, unit.unicode());  // a lone half of a pair
        } else if (unit == u'\\') {
            out += u"\\\\";
        } else if (needsLogEscape(unit.unicode())) {
            appendLogEscape(out, unit.unicode());
        } else {
            out += unit;
        }
    }
    if (kept < text.size() || read < outside.size())
        out += u"…[%1 more]"_qs.arg(text.size() - kept + outside.size() - read);
    return out;
}

bool isSecretKey(const QString& key) {
    return isSecretKeyView(key);
}

QString redactSecrets(const QString& text) {
    if (!mayHoldSecretKey(text)) return text;
    return Redactor(text).run();
}

QString redactLink(const QString& link, QStringView mask) {
    MaskedText out(link);
    maskLinkQuery(link, 0, link.size(), mask, out);
    return std::move(out).result();
}

QStringList redactArguments(const QStringList& arguments) {
    QStringList out;
    out.reserve(arguments.size());
    bool valueOfSecretFlag = false;
    for (const auto& argument : arguments) {
        const auto equals = argument.indexOf(u'=');
        const bool secretFlag =
            argument.startsWith(u"--") && isSecretKeyView(QStringView(argument).mid(2, equals < 0 ? -1 : equals - 2));
        if (std::exchange(valueOfSecretFlag, false)) {
            out.append(u"***"_qs); // one argument, whatever it holds
            // A secret flag in that place may be the flag the reader takes ("--password2 --password x").
            valueOfSecretFlag = secretFlag && equals < 0;
            continue;
        }
        if (secretFlag) {
            valueOfSecretFlag = equals < 0;
            out.append(equals < 0 ? argument : argument.left(equals + 1) + u"***"_qs);
            continue;
        }
        out.append(redactSecrets(redactLink(argument)));
    }
    return out;
}

QString argumentsForLog(const QStringList& arguments) {
    QStringList shown;
    for (const auto& argument : redactArguments(arguments))
        shown << logText(argument);
    return shown.join(u' ');
}

void qvLog(const QString& line, QvLogLevel level) {
    const auto clean = redactSecrets(line);
    std::lock_guard lock(sinkMutex());
    if (currentSink()) currentSink()(level, clean);
}

QvLogSink setQvLogSink(QvLogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

struct QvLogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

QvLogCapture::QvLogCapture(bool forward) : _state(std::make_shared<State>()) {
    auto state = _state;
    auto previous = std::make_shared<QvLogSink>();
    _previous = setQvLogSink([state, previous, forward](QvLogLevel level, const QString& line) {
        {
            std::lock_guard lock(state->mutex);
            state->lines.append(line);
        }
        if (forward && *previous) (*previous)(level, line);
    });
    *previous = _previous;
}

QvLogCapture::~QvLogCapture() {
    setQvLogSink(std::move(_previous));
}

QStringList QvLogCapture::lines() const {
    std::lock_guard lock(_state->mutex);
    return _state->lines;
}
