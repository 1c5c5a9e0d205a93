#include "desktop/app.h"

#include "desktop/pages/desktop_tab_page.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "window_context.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
// The left Shift key as each window system names it.
#if defined(Q_OS_WIN)
constexpr quint32 kLeftShiftScanCode = 0x2A;
#elif defined(Q_OS_MACOS)
constexpr quint32 kLeftShiftVirtualKey = 0x38; // kVK_Shift
#else
constexpr quint32 kLeftShiftKeysym = 0xFFE1; // XK_Shift_L
#endif
} // namespace

bool isLeftShift(const QKeyEvent* event) {
    if (event->key() != Qt::Key_Shift) return false;
#if defined(Q_OS_WIN)
    return event->nativeScanCode() == kLeftShiftScanCode;
#elif defined(Q_OS_MACOS)
    return event->nativeVirtualKey() == kLeftShiftVirtualKey;
#else
    return event->nativeVirtualKey() == kLeftShiftKeysym;
#endif
}

App::App(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"App"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopTabPage(context, this));
    // Keys go to the focused widget, which may be any child (or a popup of this window).
    qApp->installEventFilter(this);
}

App::~App() {
    qApp->removeEventFilter(this);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // Only events of this window. The filter sees an event again at each parent it propagates to;
    // repeating the same state is harmless.
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || !isLeftShift(key)) return false;
    if (auto* ffi = _context->registry().findOrNull<FFI>())
        ffi->peerTabModel().setShiftDown(event->type() == QEvent::KeyPress);
    return false;
}
