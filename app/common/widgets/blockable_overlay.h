#pragma once

#include "models/chat_model.h"

#include <QObject>
#include <QWidget>

// The layer over a session page's body that catches every press while the state blocks input, so
// nothing reaches the remote image beneath; the press lifts the block (the chat window stays open
// and loses the input). Transparent to input otherwise. The owner keeps it sized to the page.
class BlockableOverlay : public QWidget {
    Q_OBJECT
public:
    BlockableOverlay(BlockableOverlayState* state, QWidget* parent);
    void setState(BlockableOverlayState* state);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();

    BlockableOverlayState* _state = nullptr;
    QMetaObject::Connection _link;
};
