#pragma once

#include "theme_mode.h"

#include <QColor>
#include <QString>

class QWidget;

// The title bar's colours in the light and the dark theme.
struct TabbarTheme {
    QColor selectedTabIcon;
    QColor unselectedTabIcon;
    QColor selectedTabText;
    QColor unselectedTabText;
    QColor selectedCloseIcon;
    QColor idleIcon; // also the icon of a window button
    QColor tabDivider;
    QColor buttonHover;
    QColor closeHover; // a tab's close button
    QColor selectedTabBackground;

    static const TabbarTheme light;
    static const TabbarTheme dark;
    static const TabbarTheme& of(Brightness brightness);
    // The theme of the window that holds `widget` (light outside any window).
    static const TabbarTheme& of(const QWidget* widget);

    // Every colour interpolated at t between this one (t = 0) and `other` (t = 1).
    TabbarTheme lerp(const TabbarTheme& other, double t) const;
    bool operator==(const TabbarTheme&) const = default;
};

// The window buttons' glyphs, named by their code points in the title-bar icon set.
enum class TabbarGlyph : char16_t {
    minimize = 0xE609,
    maximize = 0xE606,
    restore = 0xE607,
    close = 0xE668,
    newConnection = 0xE664,
};
// The vector picture of a glyph.
QString tabbarGlyphPath(TabbarGlyph glyph);
