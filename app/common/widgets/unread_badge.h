#pragma once

#include <QWidget>

#include <optional>

// A red circle with an unread count; hidden below 1.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    explicit UnreadBadge(int size = 16, int fontSize = 10, QWidget* parent = nullptr);
    void setCount(std::optional<int> count);
    int count() const { return _count; }
    QString label() const { return QString::number(_count); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    int _fontSize;
    int _count = 0;
};

// A badge following a count; `count` may be absent (0).
UnreadBadge* unreadMessageCountBuilder(std::optional<int> count, int size = 16, int fontSize = 10);

// An icon (default the chat icon) with a small badge at its top right; the badge is its child.
QWidget* unreadTopRightBuilder(std::optional<int> count, QWidget* icon = nullptr);
