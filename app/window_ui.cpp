/*
 * Keeps a window's look in step with its theme mode and the platform's brightness, and passes UI
 * requests on to hooks, the dialog manager or the desktop. A change of either input runs
 * `updateBrightness`, which restyles the root only when the resulting brightness differs. An event
 * filter on the root feeds back navigation. Unset hooks are tolerated: option reads give an empty
 * string, option writes are dropped, and links go to the desktop.
 */
#include "window_ui.h"

#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "detach.h"
#include "native/platform_brightness.h"
#include "qv_log.h"
#include "window_context.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

WindowUi::WindowUi(WindowContext* window)
    : QObject(window), _window(window), _dialogManager(new OverlayDialogManager(this)),
      _platformBrightness(new PlatformBrightness(this)) {
    // The first brightness is applied without a signal, since nothing can be connected yet; later
    // users read `brightness()`.
    _brightness = MyTheme::brightnessFor(_window->themeMode().value(), _platformBrightness->value());
    MyTheme::applyTo(root(), _brightness);
    if (auto view = root()) view->installEventFilter(this);
    connect(&_window->themeMode(), &ObservableBase::changed, this, &WindowUi::updateBrightness);
    connect(_platformBrightness, &PlatformBrightness::changed, this, &WindowUi::updateBrightness);
}

bool WindowUi::eventFilter(QObject* watched, QEvent* event) {
    bool isBack = false;
    if (event->type() == QEvent::MouseButtonRelease)
        isBack = static_cast<QMouseEvent*>(event)->button() == Qt::BackButton;
    else if (event->type() == QEvent::KeyPress)
        isBack = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Back;
    // A true from `dispatch()` ends the event here; otherwise the root handles it as usual.
    if (isBack && watched == root() && backNavigation.dispatch()) return true;
    return QObject::eventFilter(watched, event);
}

WindowUi::~WindowUi() = default;

QWidget* WindowUi::root() const {
    return _window ? _window->globalKey() : nullptr;
}

QString WindowUi::localFrontendOption(const QString& key) const {
    return hooks.localFrontendOption ? hooks.localFrontendOption(key) : QString();
}

void WindowUi::setLocalFrontendOption(const QString& key, const QString& value) {
    if (hooks.setLocalFrontendOption) hooks.setLocalFrontendOption(key, value);
}

QString WindowUi::buildinOption(const QString& key) const {
    return hooks.buildinOption ? hooks.buildinOption(key) : QString();
}

bool WindowUi::isWebLink(const QString& link) {
    // Strict parsing rejects a malformed address instead of repairing it. The host test refuses
    // text such as `https:page`, which has a scheme but no host.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_qs || scheme == u"https"_qs) && !url.host().isEmpty();
}

bool WindowUi::openLink(const QString& link) const {
    if (!isWebLink(link)) {
        qvLog(u"Refused to open a link that is not http or https: "_qs + logText(link));
        return false;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (hooks.launchUrl)
        hooks.launchUrl(url);
    else if (!QDesktopServices::openUrl(url))
        qvLogWarning(u"Failed to open link: "_qs + logText(url.toString()));
    // True means the link was accepted, not that it opened: a failed desktop launch is only
    // logged.
    return true;
}

void WindowUi::showToast(const QString& text) {
    ::showToast(this, text);
}

void WindowUi::showErrorToast(const QString& text) {
    ::showErrorToast(this, text);
}

QString WindowUi::showLoading(const QString& text) {
    return _dialogManager ? _dialogManager->showLoading(text) : QString();
}

void WindowUi::dismissDialog(const QString& tag) {
    // `showLoading` gives an empty tag without a manager, so its result can be passed here
    // unchecked.
    if (_dialogManager && !tag.isEmpty()) _dialogManager->dismissByTag(tag);
}

void WindowUi::closeConnection(std::optional<QString> peerId) const {
    // The terminal hook wins when both are set, and `peerId` is then unused.
    if (hooks.closeTerminalWindow)
        detach(hooks.closeTerminalWindow(), u"[closeConnection] Failed to close terminal window: "_qs);
    else if (hooks.closeTab)
        hooks.closeTab(std::move(peerId));
    else
        qvLog(u"[closeConnection] no tab controller in this window"_qs);
}

void WindowUi::updateBrightness() {
    const Brightness brightness =
        MyTheme::brightnessFor(_window->themeMode().value(), _platformBrightness->value());
    if (_brightness == brightness) return;
    // Stored before the signal, so that slots calling `isDark()` see the new value.
    _brightness = brightness;
    MyTheme::applyTo(root(), brightness);
    emit brightnessChanged(brightness);
}

void WindowUi::reapplyTheme() {
    // Uses the stored brightness and emits nothing.
    MyTheme::applyTo(root(), _brightness);
}
