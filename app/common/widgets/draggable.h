#pragma once

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class ChatModel;
class DraggableKeyPosition;

// A frame of fixed size over a session page, placed at its stored position and moved by dragging a
// handle; it never leaves the page. With `checkScreenSize` a stored position outside the page is
// moved back in before the frame is shown and whenever the page is resized.
class Draggable : public QWidget {
    Q_OBJECT
public:
    Draggable(DraggableKeyPosition* position, QSizeF size, bool checkScreenSize, ChatModel* chatModel,
              QWidget* overlay);

    // Moves the frame by a drag delta, stopping at the page's edges.
    void panBy(QPointF delta);
    DraggableKeyPosition* position() const { return _position; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    ChatModel* chatModel() const { return _chatModel; }

private:
    void place();

    QPointer<DraggableKeyPosition> _position;
    QSizeF _size;
    bool _checkScreenSize;
    QPointer<ChatModel> _chatModel;
};

// The floating chat window of a session: a title bar to drag it by, with "Chat" and a close button,
// over `body` (the conversation). It opens at `chatInitPos` while no position is stored.
class DraggableChatWindow : public Draggable {
    Q_OBJECT
public:
    static constexpr QSizeF kSize{250, 350};
    static constexpr int kTitleHeight = 38;

    DraggableChatWindow(ChatModel* chatModel, DraggableKeyPosition* position, QPointF chatInitPos, QWidget* body,
                        QWidget* overlay);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
