#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// What a typed character asks of a list: find the text typed so far, or the next match of it.
enum class ListSearchAction { search, next };

// The text typed into a list: characters within 1.5 s of each other add up; the same single
// character again asks for the next match. Lives with its page, so it survives list rebuilds.
class TimeoutStringBuffer {
public:
    static constexpr qint64 kTimeoutMs = 1500;
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit TimeoutStringBuffer(Clock now = &QDateTime::currentMSecsSinceEpoch);

    ListSearchAction input(const QString& character);
    const QString& text() const { return _buffer; }

private:
    Clock _now;
    QString _buffer;
    qint64 _duration; // the time of the last input
};

// Type-to-search for a list: each key press that carries a character (repeats included) on
// `focusWidget` goes to `buffer`; the result runs `onSearch` or `onNext` with the buffer's text.
// Takes the keyboard focus when it starts.
class ListSearchActionListener : public QObject {
    Q_OBJECT
public:
    ListSearchActionListener(QWidget* focusWidget, TimeoutStringBuffer* buffer,
                             std::function<void(const QString&)> onSearch,
                             std::function<void(const QString&)> onNext);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _focusWidget;
    TimeoutStringBuffer* _buffer;
    std::function<void(const QString&)> _onSearch;
    std::function<void(const QString&)> _onNext;
};
