/*
 * Drives one top-level widget: calls go down to it, and an event filter on it turns what happens
 * back into `windowEvent` signals. Because those signals come from the widget's own events, a
 * change made by the user or the window system is reported like one made through this class. The
 * widget is held by a guarded pointer and may die first; from then on window operations do nothing
 * and queries give a neutral answer. The resizable and prevent-close flags are kept here and read
 * by the sizing methods and the filter.
 */
#include "top_level_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

QWidget* TopLevelWindow::widget() const {
    return _window;
}

TopLevelWindow::TopLevelWindow(QWidget* window, std::shared_ptr<const Screens> screens, QObject* parent)
    : QObject(parent), _window(window), _screens(std::move(screens)) {
    Q_ASSERT(_window && _screens);
    // Asserts vanish in release builds, so an empty screen list stands in and `_screens` is
    // non-null from here on.
    if (!_screens) _screens = std::make_shared<FixedScreens>(QList<ScreenInfo>{});
    if (!_window) return;
    _window->installEventFilter(this);
}

TopLevelWindow::~TopLevelWindow() {
    if (_window) _window->removeEventFilter(this);
}

// The position is that of the outer frame (as `move` takes it), the size that of the content.
QRect TopLevelWindow::frame() const {
    return _window ? QRect(_window->pos(), _window->size()) : QRect();
}

void TopLevelWindow::setFrame(const QRect& frame) {
    if (!_window) return;
    // A fixed size is a minimum equal to the maximum, so the limits have to change first: a window
    // fixed at 300 x 200 would clamp a resize to 400 x 300 back to 300 x 200.
    if (!_resizable) _window->setFixedSize(frame.size());
    _window->resize(frame.size());
    _window->move(frame.topLeft());
}

void TopLevelWindow::show() {
    if (_window) _window->show();
}

void TopLevelWindow::hide() {
    if (_window) _window->hide();
}

void TopLevelWindow::focus() {
    if (!_window) return;
    _window->raise();
    _window->activateWindow();
}

bool TopLevelWindow::isVisible() const {
    return _window && _window->isVisible();
}

bool TopLevelWindow::close() {
    // The close event passes through `eventFilter` first; with prevent-close on it is ignored
    // there and this returns false.
    return _window && _window->close();
}

void TopLevelWindow::minimize() {
    // Only adds a bit: a maximised window keeps its maximised bit, which `restore` then brings
    // back.
    if (_window) _window->setWindowState(_window->windowState() | Qt::WindowMinimized);
}

bool TopLevelWindow::isMinimized() const {
    return _window && _window->isMinimized();
}

// Clears the minimised bit as well, or a minimised window would stay minimised.
void TopLevelWindow::maximize() {
    if (_window)
        _window->setWindowState((_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TopLevelWindow::unmaximize() {
    if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowMaximized);
}

bool TopLevelWindow::isMaximized() const {
    return _window && _window->isMaximized();
}

bool TopLevelWindow::startDragging() {
    // There is no window handle until the native window exists; a drag asked for before that is
    // reported as refused.
    const auto handle = _window ? _window->windowHandle() : nullptr;
    const bool accepted = handle && handle->startSystemMove();
    emit draggingStarted(accepted);
    return accepted;
}

void TopLevelWindow::restore() {
    if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
}

void TopLevelWindow::setFullscreen(bool fullscreen) {
    if (!_window || fullscreen == isFullscreen()) return;
    // The maximised bit stays, so leaving full screen returns to the state before it.
    const auto state = _window->windowState();
    // A maximised window goes to maximised plus full screen, then back to maximised alone.
    _window->setWindowState(fullscreen ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
}

bool TopLevelWindow::isFullscreen() const {
    return _window && _window->isFullScreen();
}

void TopLevelWindow::center() {
    if (!_window) return;
    const auto current = frame();
    const auto screen = _screens->screenFor(current);
    if (!screen) return;
    _window->move(alignedPosition(current.size(), Qt::AlignCenter, screen->visibleFrame).toPoint());
}

void TopLevelWindow::setSizeAndAlignment(const QSize& size, Qt::Alignment alignment) {
    if (!_window) return;
    if (!_resizable) _window->setFixedSize(size);
    _window->resize(size);
    // The screen is looked up with the new size at the old position; if none is found, the new
    // size still stands and the window is not moved.
    const auto screen = _screens->screenFor(QRect(_window->pos(), size));
    if (!screen) return;
    _window->move(alignedPosition(size, alignment, screen->visibleFrame).toPoint());
}

void TopLevelWindow::setTitle(const QString& title) {
    if (_window) _window->setWindowTitle(title);
}

QString TopLevelWindow::title() const {
    return _window ? _window->windowTitle() : QString();
}

void TopLevelWindow::setFlag(Qt::WindowType flag, bool on) {
    // An unchanged flag stops here, otherwise each repeated call would hide and show the window
    // again.
    if (!_window || _window->windowFlags().testFlag(flag) == on) return;
    // Changing window flags hides the window; bring it back as it was.
    const bool wasVisible = _window->isVisible();
    _window->setWindowFlag(flag, on);
    if (wasVisible) _window->show();
}

void TopLevelWindow::setTitleBarVisible(bool visible) {
    setFlag(Qt::FramelessWindowHint, !visible);
}

bool TopLevelWindow::isTitleBarVisible() const {
    return _window && !_window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void TopLevelWindow::setAlwaysOnTop(bool onTop) {
    setFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool TopLevelWindow::isAlwaysOnTop() const {
    return _window && _window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TopLevelWindow::setBackgroundColor(const QColor& color) {
    // Kept even when the widget is gone, so `backgroundColor()` gives the last colour asked for.
    _backgroundColor = color;
    if (!_window) return;
    // A transparent background leaves the painting to the content.
    if (color.alpha() == 0) {
        _window->setAutoFillBackground(false);
        return;
    }
    auto palette = _window->palette();
    palette.setColor(QPalette::Window, color);
    _window->setPalette(palette);
    _window->setAutoFillBackground(true);
}

void TopLevelWindow::setOpacity(double opacity) {
    if (_window) _window->setWindowOpacity(opacity);
}

double TopLevelWindow::opacity() const {
    return _window ? _window->windowOpacity() : 1.0;
}

void TopLevelWindow::setResizable(bool resizable) {
    _resizable = resizable;
    if (!_window) return;
    if (resizable) {
        // Undoes the fixed size; QWIDGETSIZE_MAX is Qt's value for no upper limit.
        _window->setMinimumSize(0, 0);
        _window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _window->setFixedSize(_window->size());
    }
}

bool TopLevelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return false;
    switch (event->type()) {
    case QEvent::Close:
        if (_preventClose) {
            // ignore() makes the pending close fail, and returning true keeps the event from the
            // widget's own handler.
            event->ignore();
            emit windowEvent(WindowEvent::closeRequested);
            return true;
        }
        // Our host widgets never refuse a close, so the window goes now.
        emit windowEvent(WindowEvent::closed);
        break;
    case QEvent::WindowStateChange:
        // The widget already has its new state when this event comes; only the event still knows
        // the old one.
        onStateChange(static_cast<QWindowStateChangeEvent*>(event)->oldState());
        break;
    case QEvent::ActivationChange:
        emit windowEvent(_window->isActiveWindow() ? WindowEvent::focused : WindowEvent::blurred);
        break;
    case QEvent::Move:
        emit windowEvent(WindowEvent::moved);
        break;
    case QEvent::Resize:
        emit windowEvent(WindowEvent::resized);
        break;
    default:
        break;
    }
    return false;
}

// Compares bit by bit, so one change can send several events, in the order below: maximising a
// minimised window gives restored, then maximized. Restoring a window that was maximised before
// gives restored alone, since its maximised bit did not change.
void TopLevelWindow::onStateChange(Qt::WindowStates previous) {
    const auto now = _window->windowState();
    const auto changed = [&](Qt::WindowState bit) { return previous.testFlag(bit) != now.testFlag(bit); };
    if (changed(Qt::WindowFullScreen))
        emit windowEvent(now.testFlag(Qt::WindowFullScreen) ? WindowEvent::enteredFullscreen
                                                            : WindowEvent::leftFullscreen);
    if (changed(Qt::WindowMinimized))
        emit windowEvent(now.testFlag(Qt::WindowMinimized) ? WindowEvent::minimized : WindowEvent::restored);
    if (changed(Qt::WindowMaximized))
        emit windowEvent(now.testFlag(Qt::WindowMaximized) ? WindowEvent::maximized
                                                           : WindowEvent::unmaximized);
}
