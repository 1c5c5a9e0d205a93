/*
 * Keeps a window's full-screen and maximised flags and derives the tab bar, resize edge and border
 * from them, with full screen taking precedence. The input source is a cache of the core's value,
 * read on first need and again after a change. Resolution choices are remembered by peer and
 * display until the peer is reset.
 */
#include "models/state_model.h"

#include "qv_log.h"

#include <stdexcept>

StateGlobal::StateGlobal(Services services) : _services(std::move(services)) {}

void StateGlobal::setMaximized(bool maximized) {
    // The flag keeps its value from before full screen, so a window that was maximised still gets
    // a resize edge of 0 when it leaves full screen.
    if (_fullscreen.value()) return;
    if (_maximized.set(maximized)) refreshResizeEdgeSize();
    windowBorderWidth.set(maximized ? 0.0 : kWindowBorderWidth);
}

double StateGlobal::refreshResizeEdgeSize() {
    resizeEdgeSize.set(_fullscreen.value() || _maximized.value() ? 0.0 : kResizeEdgeSize);
    return resizeEdgeSize.value();
}

void StateGlobal::setFullscreen(bool value, bool procWnd) {
    if (value == _fullscreen.value()) return;
    // Set before procFullscreenNative, which reads the flag for the edge, the border and the
    // platform call.
    _fullscreen.set(value);
    showTabBar.set(!value);
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool procWnd) {
    refreshResizeEdgeSize();
    qvLog(u"fullscreen: "_qs + (_fullscreen.value() ? u"true"_qs : u"false"_qs) + u", resizeEdgeSize: "_qs +
          QString::number(resizeEdgeSize.value(), 'f', 1));
    windowBorderWidth.set(_fullscreen.value() ? 0.0 : kWindowBorderWidth);
    if (procWnd && _services.setWindowFullscreen)
        _services.setWindowFullscreen(windowId, _fullscreen.value());
}

QString StateGlobal::getInputSource(bool force) {
    // An empty cached value counts as not read yet, so the core is asked again.
    if (!force && !inputSource.isEmpty()) return inputSource;
    if (!_services.getInputSource) throw std::logic_error("the core is not connected to StateGlobal");
    inputSource = _services.getInputSource();
    return inputSource;
}

QCoro::Task<> StateGlobal::setInputSource(QString sessionId, QString value) {
    if (!_services.setInputSource || !_services.getInputSource)
        throw std::logic_error("the core is not connected to StateGlobal");
    const std::weak_ptr<int> alive = _lifetime;
    // A copy taken before the wait: the function checked above is the one called afterwards, even
    // if services() is changed meanwhile.
    const auto readInputSource = _services.getInputSource;
    co_await _services.setInputSource(std::move(sessionId), std::move(value));
    if (alive.expired()) co_return;
    // Read back instead of storing the value passed in, so the cache holds what the core reports.
    inputSource = readInputSource();
}

void StateGlobal::setLastResolutionGroupValue(const QString& peerId, int display,
                                              std::optional<QString> value) {
    _lastResolutionGroupValues[peerId][display] = std::move(value);
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peerId, int display) const {
    const auto peer = _lastResolutionGroupValues.find(peerId);
    if (peer == _lastResolutionGroupValues.end()) return std::nullopt;
    const auto value = peer->second.find(display);
    // An unknown peer, an unknown display and a stored empty choice all give the same answer,
    // none.
    return value == peer->second.end() ? std::nullopt : value->second;
}

void StateGlobal::resetLastResolutionGroupValues(const QString& peerId) {
    // No empty entry left behind: a window that saw thousands of peers would keep one for each.
    _lastResolutionGroupValues.erase(peerId);
}
