#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPalette>
#include <QString>
#include <QVariant>

#include "theme_mode.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;
class WindowContext;

// The user's theme preference (ThemeMode); its short name is "system", "light" or "dark".
QString toShortString(ThemeMode mode);

// The application's own colours that the toolkit's palette has no slot for.
struct ColorThemeExtension {
    QColor windowBorder;
    QColor controlBorder;
    QColor toolbarBorder;
    QColor selectedRow;
    QColor dragIndicator;
    QColor toolbarShadow;
    QColor errorBannerBackground;
    QColor currentUser;
    QColor toastBackground;
    QColor toastText;
    QColor toolbarDivider;

    static const ColorThemeExtension light;
    static const ColorThemeExtension dark;

    // Every colour interpolated at t between this one (t = 0) and `other` (t = 1); without other, this.
    ColorThemeExtension lerp(const ColorThemeExtension* other, double t) const;
    bool operator==(const ColorThemeExtension&) const = default;
};

// The colours of the windows' tab strip, one set per theme.
struct TabbarTheme {
    QColor selectedTabIcon;
    QColor unselectedTabIcon;
    QColor selectedTabText;
    QColor unselectedTabText;
    QColor selectedCloseIcon;
    QColor idleIcon;
    QColor tabDivider;
    QColor buttonHover;
    QColor closeHover;
    QColor selectedTabBackground;

    // The colour to draw a tab's icon in: the theme's own, moved toward the text colour where it
    // would not stand out 3:1 from the window's and the cards' background (as any icon must).
    QColor iconColor(bool selected, Brightness brightness) const;

    // The colours of the window that holds `widget` (light outside any window).
    static const TabbarTheme& of(const QWidget* widget);
    static const TabbarTheme& of(Brightness brightness);
    // Every colour interpolated at t between this one (t = 0) and `other` (t = 1).
    TabbarTheme lerp(const TabbarTheme& other, double t) const;
    bool operator==(const TabbarTheme&) const = default;
};

// One text style of a theme: size in logical pixels, colour (invalid: the theme's default text
// colour), weight and line height (0: the font's own).
struct TextStyle {
    int pixelSize = 14;
    QColor color;
    bool bold = false;
    double height = 0;

    bool operator==(const TextStyle&) const = default;
};

struct TextTheme {
    TextStyle titleLarge;
    TextStyle titleSmall;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
};

// The colours and sizes of one theme that the Qt palette and style sheet are built from.
struct ThemeData {
    Brightness brightness;
    QColor hover;
    QColor windowBackground;
    QColor dialogBackground;
    QColor dialogBorder;
    QColor card;
    QColor primary;
    QColor onPrimary;
    QColor error;
    QColor text;       // body and title text
    QColor largeTitle; // nothing means the toolkit's default text colour
    QColor filledBackground;
    QColor filledForeground;
    QColor filledDisabledForeground;
    QColor filledDisabledBackground;
    QColor outlinedBackground;
    QColor outlinedForeground;
    QColor outlinedBorder; // transparent when the theme draws none
    QColor inputFill;
    QColor menuBackground;
    QColor menuBorder;
    QColor tabLabel;
    TabbarTheme tabbar;
    TextTheme textTheme;
    ColorThemeExtension color;
};

// Scroll-bar thumb colours and sizes of a theme.
struct ScrollbarTheme {
    int thickness = 6;
    int margin = 4;
    QColor dragging;
    QColor hovered;
    QColor idle;
};

class MyTheme {
public:
    static const ThemeData& lightTheme();
    static const ThemeData& darkTheme();
    static const ThemeData& theme(Brightness brightness);

    // The stored "theme" option read as a preference: "light", "dark", anything else system.
    static ThemeMode themeModeFromOption(const QString& stored);
    // The brightness a preference gives, following the platform for system.
    static Brightness brightnessFor(ThemeMode preference, Brightness platform);

    // The preference stored in the core's local option "theme" (system before the core is open).
    static ThemeMode getThemeModePreference(WindowContext* window);
    // The preference resolved to light or dark by the platform's brightness: the mode a window
    // starts with.
    static ThemeMode currentThemeMode(WindowContext* window);
    // Switches the window to `mode`. The main window also stores the preference, tells the core
    // (`main_change_theme`, so the other windows follow) and updates its frame. The switch stands
    // when a core call fails; the failure reaches the caller.
    static QCoro::Task<> changeDarkMode(WindowContext* window, ThemeMode mode);
    // The "theme" event of the windows other than the main one: {"dark": "light" | "dark" | other}.
    static QCoro::Task<> onThemeEvent(WindowContext* window, nlohmann::ordered_json event);
    // The main window's answer to a change of the platform's brightness: while the preference is
    // system, switch to the new brightness and tell the core, so the other windows follow.
    static QCoro::Task<> onPlatformBrightnessChanged(WindowContext* window);

    // How long the pointer rests on a control before its tooltip appears, in both themes.
    static constexpr int kTooltipWaitMs = 1500;
    // Between a push button's icon and its text, on every button of every window.
    static constexpr int kIconTextGap = 8;

    static const ScrollbarTheme scrollbarTheme;
    static const ScrollbarTheme scrollbarThemeDark;

    // The brightness and extension of the window that holds `widget` (light outside any window).
    static Brightness brightnessOf(const QWidget* widget);
    static const ColorThemeExtension& color(const QWidget* widget);

    // Dialog insets, (left, top, right, bottom).
    static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
    static QMargins dialogContentPadding(bool hasActions) { return {24, 24, 24, hasActions ? 20 : 24}; }
    static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
    static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }
    // The rounding of a dialog's frame and the width of its border.
    static constexpr int kDialogRadius = 18;
    static constexpr int kDialogBorder = 1;

    // How a theme maps onto Qt: a palette and a style sheet for the window's root.
    static QPalette palette(Brightness brightness);
    static QString styleSheet(Brightness brightness);
    static QString scrollbarStyleSheet(const ScrollbarTheme& theme);
    // The check boxes, radios and progress bars of a theme (part of styleSheet).
    static QString controlsStyleSheet(Brightness brightness);
    static void applyTo(QWidget* root, Brightness brightness);
    // Gives `widget` the font size, weight and colour of `style`.
    static void applyTextStyle(QWidget* widget, const TextStyle& style);
};

// Applies the window's theme to its native frame. The frame is the system's on every platform
// this runs on (Windows: no effect by design; elsewhere Qt offers no call for it), so this re-applies
// the palette and style sheet to the window's root, which draws the rest of the window.
QCoro::Task<> updateSystemWindowTheme(WindowContext* window);

// A colour as a style-sheet value, alpha included.
QString cssColor(const QColor& color);

// A colour derived from a text: a hash of its UTF-16 units with the green byte's top bit cleared.
QColor str2color(const QString& text, int alpha = 255);

// A tag colour: a named palette colour, else one derived from the text that avoids `used` values.
QColor str2color2(const QString& text, const std::vector<uint32_t>& used = {});

// The contrast ratio of two colours as laid over `base` (1 to 21; 3 is the least for an icon,
// 4.5 for small text).
double contrastRatio(const QColor& a, const QColor& b, const QColor& base = Qt::white);
// `color` mixed step by step toward black or white (whichever reads on them) until it stands out
// `ratio`:1 from every one of `backgrounds`.
QColor readableOn(const QColor& color, const std::vector<QColor>& backgrounds, double ratio);
// White, or near black where white would not read on `background` (a tag's own colour).
QColor textColorOn(const QColor& background);

// Nothing when enabled; otherwise the theme's large-title text colour at 60 % opacity.
std::optional<QColor> disabledTextColor(const QWidget* widget, bool enabled);
// The same in the theme of `brightness`: for a widget built before it sits in its window.
std::optional<QColor> disabledTextColor(Brightness brightness, bool enabled);

// Paints the shapes of a picture in one colour (source-in), used to tint vector icons.
struct ColorFilter {
    QColor color;
    QImage apply(const QImage& image) const;
};
std::optional<ColorFilter> svgColor(std::optional<QColor> color);

// A list row with `title` and a radio control at its end: checked when `value` equals
// `groupValue`; a click anywhere on the row calls `onChanged` with `value`.
QWidget* getRadio(QWidget* title, const QVariant& value, const QVariant& groupValue,
                  std::function<void(const QVariant&)> onChanged, bool dense = false);
