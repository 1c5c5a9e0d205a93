#pragma once

#include "platform_export.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The one road for log lines. Everything that logs goes through qvLog, which takes secrets out
// (by key, also inside JSON texts and command lines) before any sink sees the line.
enum class QvLogLevel { Debug, Info, Warning, Error };

using QvLogSink = std::function<void(QvLogLevel, const QString& line)>;

KESTRUNE_PLATFORM_EXPORT void qvLog(const QString& line, QvLogLevel level = QvLogLevel::Debug);
inline void qvLogWarning(const QString& line) {
    qvLog(line, QvLogLevel::Warning);
}
inline void qvLogError(const QString& line) {
    qvLog(line, QvLogLevel::Error);
}

// Text from outside (a peer's file name, a server's error, an ID from a link) made fit for one log
// line: control characters (C0, DEL, C1, bidi controls and other invisible format characters) are
// shown as escapes ("\n", "\x1b", "\u202e") and a text longer than `maxLength` is cut, with a marker
// that says how much was left out. A backslash is doubled, so an escape cannot be forged. Secrets
// are masked first (redactSecrets), as qvLog masks them.
inline constexpr qsizetype kLogTextMaxLength = 256;
KESTRUNE_PLATFORM_EXPORT QString logText(QStringView text, qsizetype maxLength = kLogTextMaxLength);

// Replaces the sink (default: standard error) and returns the previous one. Thread-safe.
KESTRUNE_PLATFORM_EXPORT QvLogSink setQvLogSink(QvLogSink sink);

// Masks the values of secret keys: "password", "connToken", tokens, PINs, 2FA codes and secrets,
// hashes and salts, in JSON ("key": value, also escaped inside a JSON string), key=value pairs
// and command-line flags ("--password value").
KESTRUNE_PLATFORM_EXPORT QString redactSecrets(const QString& text);

// True for a key whose value must never reach a log.
KESTRUNE_PLATFORM_EXPORT bool isSecretKey(const QString& key);

// Collects every line logged while it lives (and still passes them on to the previous sink when asked).
class KESTRUNE_PLATFORM_EXPORT QvLogCapture {
public:
    explicit QvLogCapture(bool forward = false);
    ~QvLogCapture();
    QvLogCapture(const QvLogCapture&) = delete;
    QvLogCapture& operator=(const QvLogCapture&) = delete;

    QStringList lines() const;
    QString text() const { return lines().join(u'\n'); }
    bool contains(const QString& fragment) const { return text().contains(fragment); }

private:
    struct State;
    std::shared_ptr<State> _state;
    QvLogSink _previous;
};
