/*
 * Every route to showing or hiding the layer ends in follow(), which reads the flag anew; a press
 * only clears the flag and leaves the hiding to its change signal.
 */
#include "common/widgets/blockable_overlay.h"

#include <QMouseEvent>

BlockableOverlay::BlockableOverlay(BlockableOverlayState* state, QWidget* parent) : QWidget(parent) {
    setObjectName(u"blockableOverlay"_qs);
    setAttribute(Qt::WA_NoSystemBackground);
    setState(state);
}

void BlockableOverlay::setState(BlockableOverlayState* state) {
    // Without this, a state already replaced would go on calling follow().
    disconnect(_link);
    _state = state;
    if (_state) _link = connect(&_state->middleBlocked, &ObservableBase::changed, this, &BlockableOverlay::follow);
    follow();
}

void BlockableOverlay::follow() {
    const bool blocked = _state && _state->middleBlocked.value();
    // A transparent widget still takes presses; hidden, the presses reach the image.
    setVisible(blocked);
    if (blocked) raise();
}

void BlockableOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (_state) _state->middleBlocked.set(false);
}
