/*
 * Turns single key presses on a list into a growing search text or a request for the next match.
 * The listener filters the widget's key events, passes the characters to the buffer and calls one
 * of two handlers with the buffer's text. It holds the buffer as a plain pointer, so the buffer
 * must outlive it.
 */
#include "desktop/widgets/list_search_action_listener.h"

#include <QKeyEvent>
#include <QWidget>

TimeoutStringBuffer::TimeoutStringBuffer(Clock now) : _now(std::move(now)), _duration(_now()) {}

ListSearchAction TimeoutStringBuffer::input(const QString& character) {
    const QString ch = character.toLower();
    const qint64 now = _now();
    ListSearchAction action = ListSearchAction::search;
    // "a" at 0 ms and "b" at 1000 ms give "ab"; "c" at 2600 ms comes 1600 ms later and starts over
    // with "c". A quick "a", "a" keeps "a" and asks for the next match, but "a", "b", "b" gives
    // "abb".
    if (now - _duration > kTimeoutMs) {
        _buffer = ch;
    } else if (ch == _buffer) {
        action = ListSearchAction::next;
    } else {
        _buffer += ch;
    }
    _duration = now;
    return action;
}

ListSearchActionListener::ListSearchActionListener(QWidget* focusWidget, TimeoutStringBuffer* buffer,
                                                   std::function<void(const QString&)> onSearch,
                                                   std::function<void(const QString&)> onNext)
    : QObject(focusWidget), _focusWidget(focusWidget), _buffer(buffer), _onSearch(std::move(onSearch)),
      _onNext(std::move(onNext)) {
    focusWidget->installEventFilter(this);
    if (focusWidget->focusPolicy() == Qt::NoFocus) focusWidget->setFocusPolicy(Qt::StrongFocus);
    focusWidget->setFocus();
}

bool ListSearchActionListener::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _focusWidget || event->type() != QEvent::KeyPress || !_buffer) return false;
    const auto key = static_cast<QKeyEvent*>(event);
    // Only keys that carry a printable character; releases carry none.
    if (key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
    const auto action = _buffer->input(key->text());
    const auto& handler = action == ListSearchAction::next ? _onNext : _onSearch;
    if (handler) handler(_buffer->text());
    // The key is not consumed, so the widget still handles it as usual.
    return false;
}
