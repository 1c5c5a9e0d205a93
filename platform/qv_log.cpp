#include "qv_log.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

constexpr auto kMask = "***";

std::recursive_mutex& sinkMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void writeToStderr(QvLogLevel level, const QString& line) {
    static constexpr const char* kLevelNames[] = {"D", "I", "W", "E"};
    const auto stamp = QDateTime::currentDateTime().toString(u"HH:mm:ss.zzz"_qs);
    std::fprintf(stderr, "%s %s %s\n", qPrintable(stamp), kLevelNames[static_cast<int>(level)],
                 line.toUtf8().constData());
}

QvLogSink& currentSink() {
    static QvLogSink sink = writeToStderr;
    return sink;
}

// Keys are matched case-insensitively: any key holding one of these words, or exactly one of the short ones.
const QStringList kSecretWords = {u"password"_qs, u"passwd"_qs, u"token"_qs, u"secret"_qs};
const QStringList kSecretKeys = {u"pin"_qs,  u"unlock_pin"_qs, u"hash"_qs, u"salt"_qs,
                                 u"tfa"_qs,  u"tfa_code"_qs,   u"2fa"_qs,  u"totp"_qs,
                                 u"code"_qs, u"verification_code"_qs};

const QString kKeyPattern = u"[A-Za-z0-9_\\-]+"_qs;

} // namespace

bool isSecretKey(const QString& key) {
    const auto lower = key.toLower();
    for (const auto& word : kSecretWords)
        if (lower.contains(word)) return true;
    return kSecretKeys.contains(lower);
}

namespace {

// Replaces capture group `valueGroup` of every match whose group `keyGroup` names a secret key.
QString maskMatches(const QString& input, const QRegularExpression& re, int keyGroup, int valueGroup) {
    QString out;
    qsizetype last = 0;
    qsizetype from = 0;
    while (from < input.size()) {
        const auto m = re.match(input, from);
        if (!m.hasMatch()) break;
        if (!isSecretKey(m.captured(keyGroup)) || m.captured(valueGroup) == QLatin1String(kMask)) {
            // The value of a harmless key may itself hold secrets ("args: [x://h?password=…]").
            from = std::max(m.capturedStart(valueGroup), m.capturedStart(0) + 1);
            continue;
        }
        out += QStringView(input).mid(last, m.capturedStart(valueGroup) - last);
        out += QLatin1String(kMask);
        last = from = m.capturedEnd(valueGroup);
    }
    out += QStringView(input).mid(last);
    return out;
}

} // namespace

QString redactSecrets(const QString& text) {
    // Group 1 is the key, group 2 the value that is masked.
    static const QList<QRegularExpression> patterns = [] {
        const QStringList forms = {
            uR"re("(KEY)"\s*:\s*"((?:[^"\\]|\\.)*)")re"_qs,         // "key": "value"
            uR"re("(KEY)"\s*:\s*(-?[0-9][0-9.eE+\-]*))re"_qs,        // "key": 1234
            uR"re(\\"(KEY)\\"\s*:\s*\\"((?:[^"\\]|\\\\)*)\\")re"_qs, // \"key\":\"value\" inside a JSON string
            uR"re(\\"(KEY)\\"\s*:\s*(-?[0-9][0-9.eE+\-]*))re"_qs,    // \"key\":1234 inside a JSON string
            uR"re(--(KEY)(?:\s+|=)("[^"]*"|\S+))re"_qs,              // --key value, --key=value
            uR"re((?<![\w\-"\\])(KEY)(?:=|: ?)([^\s,;&"'}\]]+))re"_qs, // key=value, key: value
        };
        QList<QRegularExpression> list;
        for (auto form : forms)
            list.append(QRegularExpression(form.replace(u"KEY"_qs, kKeyPattern)));
        return list;
    }();
    auto result = text;
    for (const auto& pattern : patterns)
        result = maskMatches(result, pattern, 1, 2);
    return result;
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

QvLogCapture::~QvLogCapture() { setQvLogSink(std::move(_previous)); }

QStringList QvLogCapture::lines() const {
    std::lock_guard lock(_state->mutex);
    return _state->lines;
}
