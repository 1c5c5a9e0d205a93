/*
 * Turns Qt key, mouse, wheel and gesture events into calls on an InputModel. The key scope takes
 * the focus itself and overrides the key handlers; the two pointer regions instead put an event
 * filter on their child, translate what they see and return false, so that the child handles the
 * event too. Pointer positions are mapped from the child to its window. The image region also
 * tells the model where the image lies, and refreshes that before it forwards presses and moves.
 */
#include "common/widgets/remote_input.h"

#include <QCursor>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// One wheel notch (15 degrees) scrolls this many logical pixels.
constexpr double kPixelsPerWheelDegree = 100.0 / 15.0;

void wrap(QWidget* region, QWidget* child) {
    auto* layout = new QVBoxLayout(region);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

// The synthesized check comes first, so a mouse event made from touch counts as touch whatever its
// device says. A missing or unlisted device counts as a mouse.
PointerDeviceKind deviceKind(const QPointerEvent& event) {
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event);
        mouse && mouse->source() != Qt::MouseEventNotSynthesized)
        return PointerDeviceKind::touch; // a press a touch screen made up
    const auto* device = event.pointingDevice();
    if (!device) return PointerDeviceKind::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse: return PointerDeviceKind::mouse;
    case QInputDevice::DeviceType::TouchScreen: return PointerDeviceKind::touch;
    case QInputDevice::DeviceType::TouchPad: return PointerDeviceKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        // Both ends of a pen can share one device type; the pointer type tells the eraser apart.
        return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerDeviceKind::invertedStylus
                                                                               : PointerDeviceKind::stylus;
    default: return PointerDeviceKind::mouse;
    }
}

QPointF windowPosition(const QWidget& area, QPointF local) {
    return area.mapTo(area.window(), local);
}

} // namespace

// ---- RawKeyFocusScope ----

RawKeyFocusScope::RawKeyFocusScope(InputModel* inputModel, QWidget* child, std::function<void(bool)> onFocusChange,
                                   QWidget* parent)
    : QWidget(parent), _inputModel(inputModel), _onFocusChange(std::move(onFocusChange)) {
    wrap(this, child);
    setFocusPolicy(Qt::StrongFocus);
    // Keys are to arrive as single key events, not as text composed by an input method.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

bool RawKeyFocusScope::event(QEvent* event) {
    // Shortcuts of enclosing windows must not take the peer's keys.
    if (event->type() == QEvent::ShortcutOverride) {
        // Once this is accepted, Qt sends the key again as a normal KeyPress, and that one reaches
        // the model.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// The event is accepted even when keyInputFromEvent yields nothing or the model is gone; an
// ignored one would travel on to the parent widgets.
void RawKeyFocusScope::keyPressEvent(QKeyEvent* event) {
    if (const auto input = keyInputFromEvent(*event); input && _inputModel) _inputModel->handleKeyEvent(*input);
    event->accept();
}

void RawKeyFocusScope::keyReleaseEvent(QKeyEvent* event) {
    if (const auto input = keyInputFromEvent(*event); input && _inputModel) _inputModel->handleKeyEvent(*input);
    event->accept();
}

void RawKeyFocusScope::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (_onFocusChange) _onFocusChange(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (_onFocusChange) _onFocusChange(false);
}

bool RawKeyFocusScope::focusNextPrevChild(bool) {
    // False tells QWidget that the focus did not move, and it then passes Tab to keyPressEvent.
    return false; // Tab goes to the peer
}

// ---- RawPointerMouseRegion ----

RawPointerMouseRegion::RawPointerMouseRegion(InputModel* inputModel, QWidget* child, PointerRegionOptions options,
                                             std::optional<Qt::CursorShape> cursor, QWidget* parent)
    : QWidget(parent), _inputModel(inputModel), _child(child), _options(std::move(options)), _cursor(cursor) {
    wrap(this, child);
    // Without tracking, Qt sends moves only while a button is held, and hovering would not reach
    // the model.
    child->setMouseTracking(true);
    child->setAttribute(Qt::WA_Hover);
    child->installEventFilter(this);
    updateCursor();
    if (!_options.isImage) return;
    QPointer<RawPointerMouseRegion> self = this;
    // The model may call this after the region is gone, hence the guarded pointer and the empty
    // answer. Logical pixels are scaled to physical ones: at ratio 1.5 a frame at (100, 50) of 800
    // by 600 becomes (150, 75) of 1200 by 900. The last value is the window size without its
    // frame.
    inputModel->setWindowViewSource([self]() -> std::optional<InputModel::WindowView> {
        if (!self) return std::nullopt;
        const QWidget* top = self->window();
        const double ratio = top->devicePixelRatioF();
        const QRectF frame = top->frameGeometry();
        return InputModel::WindowView{QRectF(frame.topLeft() * ratio, frame.size() * ratio), ratio,
                                      QSizeF(top->size()) * ratio};
    });
}

PointerInput RawPointerMouseRegion::pointerInput(const QSinglePointEvent& event, const QWidget& area) {
    PointerInput input;
    input.kind = deviceKind(event);
    // The mask keeps Qt's left, right, middle, back and forward bits; left and middle together
    // give 1 | 4 = 5. In a release event the released button is already missing from buttons().
    input.buttons = int(event.buttons().toInt() & 0x1f);
    input.localPosition = event.position();
    input.position = windowPosition(area, event.position());
    return input;
}

void RawPointerMouseRegion::updateCursor() {
    if (_cursor && _inputModel && !_inputModel->isViewOnly())
        setCursor(*_cursor);
    else
        unsetCursor();
}

void RawPointerMouseRegion::reportArea() {
    if (!_inputModel || !_child || !_options.isImage) return;
    const QRectF area(_child->mapTo(_child->window(), QPointF(0, 0)), QSizeF(_child->size()));
    // This is reached on each mouse move over the child, so an unchanged area ends here.
    if (area == _reportedArea) return;
    _reportedArea = area;
    _inputModel->geometry().setViewArea(area, devicePixelRatioF());
    _inputModel->updateImageWidgetSize(QSizeF(_child->size()));
    if (_inputModel->relativeMouseMode.value()) _inputModel->updatePointerLockCenter();
}

void RawPointerMouseRegion::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportArea();
}

void RawPointerMouseRegion::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    reportArea();
}

bool RawPointerMouseRegion::eventFilter(QObject* watched, QEvent* event) {
    if (_child && watched == _child && _inputModel) handle(event);
    return false; // the child's own handlers (its cursor region) still see every event
}

bool RawPointerMouseRegion::handle(QEvent* event) {
    // eventFilter has checked the model and the child before calling, and both are used here
    // without a check.
    auto& model = *_inputModel;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Enter:
        // An ancestor may have moved the image within the window since the last look.
        reportArea();
        break;
    default: break;
    }
    switch (event->type()) {
    // Qt sends the second press of a double click as MouseButtonDblClick; dropping it would leave
    // the model with a release that has no press.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto input = pointerInput(*static_cast<QMouseEvent*>(event), *_child);
        if (_options.onPointerDown) _options.onPointerDown();
        model.onPointDownImage(input);
        return true;
    }
    case QEvent::MouseButtonRelease:
        model.onPointUpImage(pointerInput(*static_cast<QMouseEvent*>(event), *_child));
        return true;
    case QEvent::MouseMove: {
        const auto input = pointerInput(*static_cast<QMouseEvent*>(event), *_child);
        // A move with a held button is a drag, others are hovering; a button outside the mask
        // counts as none.
        if (input.buttons)
            model.onPointMoveImage(input);
        else
            model.onPointHoverImage(input);
        return true;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF position = windowPosition(*_child, wheel->position());
        const bool trackpad = wheel->phase() != Qt::NoScrollPhase && !wheel->pixelDelta().isNull();
        // Begin and end are tested before the deltas, so a pan is opened and closed even if its
        // event carries none. Scroll updates in between count as trackpad input only with a pixel
        // delta.
        if (wheel->phase() == Qt::ScrollBegin) {
            model.onPointerPanZoomStart(position);
        } else if (wheel->phase() == Qt::ScrollEnd) {
            model.onPointerPanZoomEnd(position);
        } else if (trackpad) {
            model.onPointerPanZoomUpdate(_pinchScale, -QPointF(wheel->pixelDelta()));
        } else if (wheel->phase() == Qt::NoScrollPhase) {
            // Angle deltas come in eighths of a degree. One notch of 120 gives -120 / 8 * 100 / 15
            // = -100 pixels; the sign is turned because Qt counts scrolling up as positive.
            const QPointF delta = wheel->pixelDelta().isNull() ? -QPointF(wheel->angleDelta()) / 8 * kPixelsPerWheelDegree
                                                               : -QPointF(wheel->pixelDelta());
            model.onPointerSignalImage(delta);
        }
        return true;
    }
    case QEvent::NativeGesture: {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        const QPointF position = windowPosition(*_child, gesture->position());
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            _pinchScale = 1.0;
            model.onPointerPanZoomStart(position);
            break;
        case Qt::ZoomNativeGesture:
            // Qt reports each zoom step as a change, while the model gets the scale since the
            // gesture began: two steps of 0.1 give 1.1 and then about 1.21. The reset at the end
            // lets later scrolling report a scale of 1.
            _pinchScale *= 1.0 + gesture->value();
            model.onPointerPanZoomUpdate(_pinchScale, QPointF());
            break;
        case Qt::EndNativeGesture:
            model.onPointerPanZoomEnd(position);
            _pinchScale = 1.0;
            break;
        default: break;
        }
        return true;
    }
    case QEvent::Enter:
        if (_options.onEnter)
            _options.onEnter(windowPosition(*_child, static_cast<QEnterEvent*>(event)->position()));
        return true;
    case QEvent::Leave:
        // A leave event carries no position, so the current cursor position is used.
        if (_options.onExit) _options.onExit(windowPosition(*_child, _child->mapFromGlobal(QCursor::pos())));
        return true;
    default: return false;
    }
}

// ---- CameraRawPointerMouseRegion ----

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(InputModel* inputModel, QWidget* child,
                                                         PointerRegionOptions options, QWidget* parent)
    : QWidget(parent), _inputModel(inputModel), _child(child), _options(std::move(options)) {
    wrap(this, child);
    child->setMouseTracking(true);
    child->installEventFilter(this);
}

bool CameraRawPointerMouseRegion::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _child || !_inputModel) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (_options.onPointerDown) _options.onPointerDown();
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Drags are left out: the mapping gets the hovering pointer only.
        if (mouse->buttons() != Qt::NoButton) break;
        const QPointF position = windowPosition(*_child, mouse->position());
        // A y above the window's top edge is raised to it, so -3 becomes 0; x goes as it is.
        _inputModel->handlePointerDevicePos(u"mouse"_qs, true, QString(), position.x(), std::max(0.0, position.y()));
        break;
    }
    case QEvent::Enter:
        if (_options.onEnter)
            _options.onEnter(windowPosition(*_child, static_cast<QEnterEvent*>(event)->position()));
        break;
    case QEvent::Leave:
        if (_options.onExit) _options.onExit(windowPosition(*_child, _child->mapFromGlobal(QCursor::pos())));
        break;
    default: break;
    }
    return false;
}
