/*
 * Lays a thin painted line over the top of a window's content on Windows 10 and hands the content
 * back unwrapped elsewhere. The builder puts content and line into one host widget. The line then
 * listens to the context's state and theme and to the host's events, and one refresh step sets its
 * visibility, geometry and stacking. The context must outlive the line, which keeps a plain
 * pointer to it.
 */
#include "window_border.h"

#include "window_context.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

QWidget* workaroundWindowBorder(WindowContext* context, QWidget* parent,
                                const std::function<QWidget*(QWidget* parent)>& makeContent) {
    if (!context || !context->isWin10()) return makeContent(parent);
    auto host = new QWidget(parent);
    auto layout = new QVBoxLayout(host);
    layout->setContentsMargins({});
    layout->setSpacing(0);
    layout->addWidget(makeContent(host));
    // The host owns the line as its Qt parent. It stays out of the layout, so it covers the
    // content instead of pushing it down.
    new WindowBorderLine(context, host);
    return host;
}

WindowBorderLine::WindowBorderLine(WindowContext* context, QWidget* parent)
    : QWidget(parent), _context(context) {
    // Clicks on the top pixel row must reach the content underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto& state = context->stateGlobal();
    connect(&state.maximized(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    connect(&state.fullscreen(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    connect(&context->themeMode(), &ObservableBase::changed, this, qOverload<>(&QWidget::update));
    parent->installEventFilter(this);
    refresh();
}

bool WindowBorderLine::isDark() const {
    switch (_context->themeMode().value()) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    case ThemeMode::system:
        break;
    }
    // Lightness runs from 0 to 255: a window colour of 30 selects the dark style, 240 the light
    // one.
    return palette().color(QPalette::Window).lightness() < 128;
}

void WindowBorderLine::refresh() {
    const auto& state = _context->stateGlobal();
    setVisible(!state.maximized().value() && !state.fullscreen().value());
    setGeometry(0, 0, parentWidget()->width(), 1);
    raise();
}

bool WindowBorderLine::eventFilter(QObject* watched, QEvent* event) {
    // Laid over the content, so it follows the host's width and stays on top of the child.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void WindowBorderLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDark();
    painter.fillRect(QRectF(0, 0, width(), dark ? _style.darkHeight : _style.lightHeight),
                     dark ? _style.darkColor : _style.lightColor);
}
