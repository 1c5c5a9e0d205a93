#include "platform_brightness.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(_WIN32)
Brightness readPlatformBrightness() {
    // Unset or unreadable means the light default of Windows.
    DWORD value = 1;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 0 ? Brightness::dark : Brightness::light;
}
#else
Brightness readPlatformBrightness() {
    // Qt 6.4 has no colour-scheme hint; a desktop's dark theme shows as a palette whose window is
    // darker than its text.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? Brightness::dark
               : Brightness::light;
}
#endif

PlatformBrightness::PlatformBrightness(QObject* parent) : QObject(parent), _value(readPlatformBrightness()) {
    if (qApp) qApp->installEventFilter(this);
}

void PlatformBrightness::refresh() {
    const Brightness now = readPlatformBrightness();
    if (now == _value) return;
    _value = now;
    emit changed(now);
}

bool PlatformBrightness::eventFilter(QObject* watched, QEvent* event) {
    // The application object hears of a palette change once; a theme change reaches every top-level
    // window, and refresh() ignores the repeats.
    const bool paletteChanged = event->type() == QEvent::ApplicationPaletteChange && watched == qApp;
    const bool themeChanged = event->type() == QEvent::ThemeChange && watched->isWindowType();
    if (paletteChanged || themeChanged) refresh();
    return QObject::eventFilter(watched, event);
}
