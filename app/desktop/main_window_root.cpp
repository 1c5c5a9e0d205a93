#include "desktop/main_window_root.h"

#include <QEvent>
#include <QWidget>

MainWindowRoot::MainWindowRoot(QWidget* window, std::function<void()> build, QObject* parent)
    : QObject(parent), _window(window), _build(std::move(build)) {
    _later.setSingleShot(true);
    connect(&_later, &QTimer::timeout, this, &MainWindowRoot::buildNow);
    // The window can be shown by others than the start routine: a second start, another window's call.
    if (_window) _window->installEventFilter(this);
}

MainWindowRoot::~MainWindowRoot() {
    if (_window) _window->removeEventFilter(this);
}

void MainWindowRoot::buildNow() {
    if (_built) return;
    _built = true;
    _later.stop();
    if (_window) _window->removeEventFilter(this);
    _build();
}

void MainWindowRoot::buildLater(std::chrono::milliseconds delay) {
    if (!_built) _later.start(delay);
}

bool MainWindowRoot::eventFilter(QObject* watched, QEvent* event) {
    // Built while the window is being shown, before anything of it is painted.
    if (watched == _window && event->type() == QEvent::Show) buildNow();
    return QObject::eventFilter(watched, event);
}
