/*
 * Builds the light and dark themes and turns them into what Qt widgets use: colours, a palette,
 * one style sheet for a whole window, and tooltip timing. A ThemeMode choice is read from the
 * core's local option, resolved against the platform's brightness when it is system, set on the
 * window, and saved by the main window. MyTheme::applyTo then styles a root widget from the
 * ThemeData of one Brightness. The two ThemeData objects are shared, immutable and built on first
 * use, so the references handed out stay valid. Further helpers derive readable, hashed or faded
 * colours from any input.
 */
#include "my_theme.h"

#include "common/option_helpers.h"
#include "detach.h"
#include "models/platform_model.h"
#include "native/platform_brightness.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Goes through fromRgba because the QColor constructor that takes a QRgb drops the alpha byte, and
// many values here are translucent, such as 0xDD000000 for body text.
QColor argb(uint32_t value) {
    return QColor::fromRgba(value);
}

// The colour extension is copied in at the end, so ColorThemeExtension::light must already be
// initialized when this first runs.
ThemeData buildLight() {
    ThemeData t;
    t.brightness = Brightness::light;
    t.hover = argb(0xFFE0E0E0);
    t.windowBackground = argb(0xFFFFFFFF);
    t.dialogBackground = argb(0xFFFFFFFF);
    t.dialogBorder = argb(0xFFEFEFF2);
    t.card = argb(0xFFEFEFF2);
    t.primary = argb(0xFF2196F3);
    t.onPrimary = argb(0xFFFFFFFF);
    t.error = argb(0xFFB00020);
    t.text = argb(0xDD000000);
    t.largeTitle = argb(0xDD000000);
    t.filledBackground = argb(0xFF0071FF);
    t.filledForeground = argb(0xFFFFFFFF);
    t.filledDisabledForeground = argb(0x61000000);
    t.filledDisabledBackground = argb(0x1F000000);
    t.outlinedBackground = argb(0xFFEFEFF2);
    t.outlinedForeground = argb(0xDD000000);
    t.outlinedBorder = Qt::transparent;
    t.inputFill = argb(0xFFEFEFF2);
    t.menuBackground = argb(0xFFFFFFFF);
    t.menuBorder = argb(0xFFECECEC);
    t.tabLabel = argb(0xDD000000);
    // Positional: the ten values follow the field order that TabbarTheme::lerp spells out, from
    // selectedTabIcon to selectedTabBackground. Swapping two of them still compiles and silently
    // swaps their colours.
    t.tabbar = {argb(0xFF0071FF), argb(0xFFA2CBF1), argb(0xFF000000), argb(0xFF707070), argb(0xFF1A1A1A),
                argb(0xFF606060), argb(0xFFEEEEEE), argb(0x8AFFFFFF), argb(0xFFFFFFFF), argb(0x8AFFFFFF)};
    const QColor body = argb(0xDD000000);
    // These styles carry the body colour explicitly, so applyTextStyle gives each widget a colour
    // sheet of its own.
    t.textTheme = {{19, body}, {14, body}, {14, body, false, 1.25}, {12, body, false, 1.25},
                   {16, argb(0xAA0071FF)}};
    t.color = ColorThemeExtension::light;
    return t;
}

// Must set the same fields as buildLight: a colour left out stays at its ThemeData default and
// reaches the style sheet that way.
ThemeData buildDark() {
    ThemeData t;
    t.brightness = Brightness::dark;
    t.hover = argb(0xFF2D2E35);
    t.windowBackground = argb(0xFF18191E);
    t.dialogBackground = argb(0xFF18191E);
    t.dialogBorder = argb(0xFF24252B);
    t.card = argb(0xFF24252B);
    t.primary = argb(0xFF2196F3);
    t.onPrimary = argb(0xFF000000);
    t.error = argb(0xFFCF6679);
    t.text = argb(0xFFFFFFFF);
    t.largeTitle = argb(0xFFFFFFFF); // the toolkit default for a dark theme
    t.filledBackground = argb(0xFF0071FF);
    t.filledForeground = argb(0xFFFFFFFF);
    t.filledDisabledForeground = argb(0x61FFFFFF); // the enabled outlined text is 0xB3: disabled must read fainter
    t.filledDisabledBackground = argb(0x1AFFFFFF);
    t.outlinedBackground = argb(0xFF24252B);
    t.outlinedForeground = argb(0xB3FFFFFF);
    t.outlinedBorder = argb(0x1FFFFFFF);
    t.inputFill = argb(0xFF24252B);
    t.menuBackground = argb(0xFF121212);
    t.menuBorder = argb(0x3DFFFFFF);
    t.tabLabel = argb(0xB3FFFFFF);
    t.tabbar = {argb(0xFF0071FF), argb(0xFF1E4162), argb(0xFFFFFFFF), argb(0xFFC0C0C0), argb(0xFFC0C0C0),
                argb(0xFFFFFFFF), argb(0xFF404040), argb(0x42000000), argb(0xFF000000), argb(0x42000000)};
    // An invalid colour ({}) means "inherit": applyTextStyle then sets only the font and the
    // window's style sheet supplies the text colour.
    t.textTheme = {{19, {}}, {14, {}}, {14, {}, false, 1.25}, {12, {}, false, 1.25},
                   {16, argb(0xAA0071FF), true}};
    t.color = ColorThemeExtension::dark;
    return t;
}

// Mixes each 8-bit channel, alpha included, on its own: 128 towards 0 at t = 0.15 gives 108.8,
// rounded to 109. The clamp keeps channels within 0 to 255 when t lies outside 0 to 1.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
    auto mix = [t](int x, int y) { return qBound(0, qRound(x + (y - x) * t), 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

// `color` laid over the opaque `base`: what the eye sees.
QColor over(const QColor& color, const QColor& base) {
    // Only the alpha of `color` counts; that of `base` is ignored and the result is opaque.
    // Half-transparent black over white gives a mid grey.
    const double a = color.alphaF();
    auto mix = [a](float top, float bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(mix(color.redF(), base.redF()), mix(color.greenF(), base.greenF()),
                            mix(color.blueF(), base.blueF()));
}

// Relative luminance from 0 (black) to 1 (white): each sRGB channel is made linear before
// weighting. Alpha is ignored, so translucent colours have to go through over() first.
double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

struct NamedColor {
    const char16_t* name;
    uint32_t value;
};
// The order is part of the behaviour: str2color2 picks by index modulo the size and searches for a
// free colour from the front. Reordering or adding entries changes the colours that existing texts
// get.
constexpr std::array<NamedColor, 12> kTagPalette{{
    {u"red", 0xFFF44336},
    {u"green", 0xFF4CAF50},
    {u"blue", 0xFF2196F3},
    {u"orange", 0xFFFF9800},
    {u"purple", 0xFF9C27B0},
    {u"grey", 0xFF9E9E9E},
    {u"cyan", 0xFF00BCD4},
    {u"lime", 0xFFCDDC39},
    {u"teal", 0xFF009688},
    {u"pink", 0xFFF48FB1},
    {u"indigo", 0xFF3F51B5},
    {u"brown", 0xFF795548},
}};
// Kept out of the palette, so it is given only to a text that is literally "yellow", never as a
// computed pick.
constexpr uint32_t kYellow = 0xFFFFEB3B;

constexpr QStringView kThemeOption = u"theme";

// The application's style with the theme's tooltip wait; style sheets ask their base style for it.
class ThemeStyle : public QProxyStyle {
public:
    explicit ThemeStyle(QStyle* base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only this hint is answered here; the rest goes to the wrapped style, so the look of the
        // controls does not change.
        if (hint == SH_ToolTip_WakeUpDelay) return MyTheme::kTooltipWaitMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Can be called repeatedly: once the application style is a ThemeStyle it returns early, so
// wrappers don't pile up. It needs a live QApplication and does nothing before there is one.
void useTooltipWait() {
    if (!qApp || dynamic_cast<ThemeStyle*>(QApplication::style())) return;
    // Wraps a fresh style of the same name because a QProxyStyle takes ownership of its base,
    // while the current style belongs to the application.
    QApplication::setStyle(new ThemeStyle(QStyleFactory::create(QApplication::style()->name())));
}

// A list row that selects its value when clicked anywhere.
class RadioRow : public QWidget {
public:
    RadioRow(QWidget* title, QVariant value, bool checked, std::function<void(const QVariant&)> onChanged,
             bool dense)
        : _value(std::move(value)), _onChanged(std::move(onChanged)) {
        setObjectName(u"radioRow"_qs);
        setCursor(Qt::PointingHandCursor);
        // A compact one-line row: 48 high, 40 when dense.
        setFixedHeight(dense ? 40 : 48);
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        if (title) row->addWidget(title, 1);
        else row->addStretch(1);
        auto radio = new QRadioButton(this);
        // With auto-exclusion off, a click simply toggles the control, even from checked to
        // unchecked, and the click handler can put it back.
        radio->setAutoExclusive(false);
        radio->setChecked(checked);
        radio->setFocusPolicy(Qt::NoFocus);
        // The row, not the control, owns the state: the control only reports the click.
        connect(radio, &QRadioButton::clicked, this, [this, radio, checked] {
            // Undoes the toggle the click just made, using the state captured at construction.
            // setChecked does not emit clicked, so this cannot call the handler again.
            radio->setChecked(checked);
            select();
        });
        row->addWidget(radio);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release has to fall inside the row: pressing, dragging out and letting go cancels
        // the click. Clicks on the radio itself are taken by the radio and reach select() through
        // its signal.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) select();
    }

private:
    void select() {
        // An empty callback is allowed and makes the row inert. Selecting the already checked row
        // still reports its value.
        if (_onChanged) _onChanged(_value);
    }

    QVariant _value;
    std::function<void(const QVariant&)> _onChanged;
};

// Turns a concrete brightness into a mode, so the result is light or dark, never system.
ThemeMode themeModeOf(Brightness brightness) {
    return brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light;
}

} // namespace

// Writes alpha as 0 to 255, the range Qt style sheets take, unlike the 0 to 1 of web CSS:
// 0xDD000000 becomes "rgba(0, 0, 0, 221)". The text holds no percent sign, so it can pass through
// further arg() calls unharmed.
QString cssColor(const QColor& color) {
    return u"rgba(%1, %2, %3, %4)"_qs.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Positional like the tab bar colours: the eleven values run from windowBorder to toolbarDivider,
// in the order lerp lists them.
const ColorThemeExtension ColorThemeExtension::light{argb(0xFFCCCCCC), argb(0xFFBBBBBB), argb(0x42000000),
                                                     argb(0xFFE5E5E5), argb(0xFF424242), argb(0xFF000000),
                                                     argb(0xFFFDEEEB), argb(0xFF4CAF50), argb(0x99000000),
                                                     argb(0xFFFFFFFF), argb(0x61000000)};

const ColorThemeExtension ColorThemeExtension::dark{argb(0xFF555555), argb(0xFFE5E5E5), argb(0x3DFFFFFF),
                                                    argb(0xFF3F3F3F), argb(0xFF9E9E9E), argb(0xFF9E9E9E),
                                                    argb(0xFF470F2D), argb(0xFF69F0AE), argb(0x99FFFFFF),
                                                    argb(0xFF000000), argb(0x62FFFFFF)};

// With no other theme to move towards, the colours come back unchanged whatever t is. The braces
// fill fields by position, so a new field needs its line at the matching place.
ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension* other, double t) const {
    if (!other) return *this;
    return {lerpColor(windowBorder, other->windowBorder, t),
            lerpColor(controlBorder, other->controlBorder, t),
            lerpColor(toolbarBorder, other->toolbarBorder, t),
            lerpColor(selectedRow, other->selectedRow, t),
            lerpColor(dragIndicator, other->dragIndicator, t),
            lerpColor(toolbarShadow, other->toolbarShadow, t),
            lerpColor(errorBannerBackground, other->errorBannerBackground, t),
            lerpColor(currentUser, other->currentUser, t),
            lerpColor(toastBackground, other->toastBackground, t),
            lerpColor(toastText, other->toastText, t),
            lerpColor(toolbarDivider, other->toolbarDivider, t)};
}

// The inverse of themeModeFromOption for all three modes. Any value outside the enum also ends up
// as "system".
QString toShortString(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return u"light"_qs;
    case ThemeMode::dark:
        return u"dark"_qs;
    case ThemeMode::system:
        break;
    }
    return u"system"_qs;
}

// The match is exact and case-sensitive; an empty or unknown text counts as system.
ThemeMode MyTheme::themeModeFromOption(const QString& stored) {
    if (stored == u"light"_qs) return ThemeMode::light;
    if (stored == u"dark"_qs) return ThemeMode::dark;
    return ThemeMode::system;
}

// An explicit preference wins; the platform's brightness is used only for system.
Brightness MyTheme::brightnessFor(ThemeMode preference, Brightness platform) {
    switch (preference) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return platform;
}

// Reads the option anew on each call. Without a window or a bound core there is nothing to ask, so
// the answer is system instead of an error.
ThemeMode MyTheme::getThemeModePreference(WindowContext* window) {
    if (!window || !window->platformFFI().hasBind()) return ThemeMode::system;
    try {
        return themeModeFromOption(window->core().mainGetLocalOption(kThemeOption.toString()));
    } catch (...) {
        // The window must still get a theme; system is what an unset option means.
        qvLogWarning(u"Failed to read the theme preference: "_qs + currentExceptionLogText());
        return ThemeMode::system;
    }
}

// Resolves system into light or dark through the window's platform brightness. Without a window
// that is impossible, and system itself comes back.
ThemeMode MyTheme::currentThemeMode(WindowContext* window) {
    const ThemeMode preference = getThemeModePreference(window);
    if (preference != ThemeMode::system || !window) return preference;
    return themeModeOf(window->ui()->platformBrightness().value());
}

// Sets the mode on whichever window is passed, but only the main window goes on to store the
// option, inform the core and refresh the system window theme.
QCoro::Task<> MyTheme::changeDarkMode(WindowContext* window, ThemeMode mode) {
    if (!window) co_return;
    window->themeMode().set(mode);
    if (window->currentDesktopType != DesktopType::main) co_return;

    // The window can be destroyed while a co_await is suspended, so it is checked after each one
    // and the core is fetched again through the guard. The `core` reference below must not be used
    // past the first await.
    QPointer<WindowContext> guard = window;
    const QString shortName = toShortString(mode);
    auto& core = window->core();
    // For system the stored text is the default option, which depends on whether this is a custom
    // client, whereas mainChangeTheme further down still receives "system".
    const QString stored = mode == ThemeMode::system ? defaultOptionTheme(core.isCustomClient()) : shortName;
    const QString key = kThemeOption.toString();
    co_await core.mainSetLocalOption(key, stored);
    if (!guard) co_return;
    co_await guard->core().mainChangeTheme(shortName);
    if (!guard) co_return;
    co_await updateSystemWindowTheme(guard);
}

// The event is taken by value so that it lives in the coroutine's own frame, where the iterator
// into it stays valid.
QCoro::Task<> MyTheme::onThemeEvent(WindowContext* window, nlohmann::ordered_json event) {
    const auto dark = event.find("dark");
    if (dark == event.end() || dark->is_null()) co_return;
    // A non-string value is turned into its JSON text, so `true` becomes "true", which matches
    // neither name and selects system. A missing or null "dark" changes nothing.
    const QString name = QString::fromStdString(dark->is_string() ? dark->get<std::string>() : dark->dump());
    co_await changeDarkMode(window, themeModeFromOption(name));
}

// Follows the platform only while the preference is system; an explicit light or dark choice
// ignores the change. Unlike changeDarkMode it writes no option, so the preference remains system,
// and the window and the core both receive the resolved light or dark.
QCoro::Task<> MyTheme::onPlatformBrightnessChanged(WindowContext* window) {
    if (!window || getThemeModePreference(window) != ThemeMode::system) co_return;
    const ThemeMode mode = themeModeOf(window->ui()->platformBrightness().value());
    window->themeMode().set(mode);
    // Needed because the core is used after the await below, when the window may be gone.
    QPointer<WindowContext> guard = window;
    co_await updateSystemWindowTheme(window);
    if (!guard) co_return;
    co_await guard->core().mainChangeTheme(toShortString(mode));
}

// Does its work without suspending; it is a coroutine so that callers can await it like their
// other steps. A null window is accepted.
QCoro::Task<> updateSystemWindowTheme(WindowContext* window) {
    if (window) window->ui()->reapplyTheme();
    co_return;
}

const ScrollbarTheme MyTheme::scrollbarTheme{6, 4, argb(0xFF212121), argb(0xFF616161), argb(0xFF9E9E9E)};
const ScrollbarTheme MyTheme::scrollbarThemeDark{6, 4, argb(0xFFF5F5F5), argb(0xFFE0E0E0), argb(0xFF9E9E9E)};

const ThemeData& MyTheme::lightTheme() {
    // Built on the first call, since buildLight copies ColorThemeExtension::light, which gets its
    // value during static initialization. A call from another static initializer could come too
    // early.
    static const ThemeData theme = buildLight();
    return theme;
}

const ThemeData& MyTheme::darkTheme() {
    static const ThemeData theme = buildDark();
    return theme;
}

const ThemeData& MyTheme::theme(Brightness brightness) {
    return brightness == Brightness::dark ? darkTheme() : lightTheme();
}

// Widgets that belong to no WindowContext count as light.
Brightness MyTheme::brightnessOf(const QWidget* widget) {
    const auto context = WindowContext::of(widget);
    return context ? context->ui()->brightness() : Brightness::light;
}

// The reference points into one of the two shared themes, so it outlives the widget but does not
// follow a later brightness change: ask again after a switch.
const ColorThemeExtension& MyTheme::color(const QWidget* widget) {
    return theme(brightnessOf(widget)).color;
}

// Gives the colours to whatever is drawn from the palette and not from the style sheet. It reads
// the same ThemeData as styleSheet, so the two agree.
QPalette MyTheme::palette(Brightness brightness) {
    const auto& t = theme(brightness);
    QPalette p;
    const QColor text = t.text;
    p.setColor(QPalette::Window, t.windowBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, t.inputFill);
    p.setColor(QPalette::AlternateBase, t.card);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, t.outlinedBackground);
    p.setColor(QPalette::ButtonText, t.outlinedForeground);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::ToolTipBase, t.card);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText,
               brightness == Brightness::light ? argb(0xFFAAAAAA) : argb(0x99FFFFFF));
    p.setColor(QPalette::Link, t.primary);
    // setColor without a group writes all groups, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               argb(brightness == Brightness::light ? 0x61000000 : 0x61FFFFFF));
    p.setColor(QPalette::Disabled, QPalette::Text,
               argb(brightness == Brightness::light ? 0x61000000 : 0x61FFFFFF));
    return p;
}

QString MyTheme::scrollbarStyleSheet(const ScrollbarTheme& s) {
    // The bar has to hold the handle plus its margin on both sides: thickness 6 with margin 4
    // needs 14px. Half the thickness as radius rounds the handle's ends fully.
    const int extent = s.thickness + 2 * s.margin;
    return uR"(
QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }
QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }
QScrollBar::handle { background: %3; border-radius: %4px; margin: %2px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: %5; }
QScrollBar::handle:pressed { background: %6; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)"_qs.arg(extent)
        .arg(s.margin)
        .arg(cssColor(s.idle))
        .arg(s.thickness / 2)
        .arg(cssColor(s.hovered))
        .arg(cssColor(s.dragging));
}

// Each arg() call fills the lowest-numbered markers still left: the first takes %1 to %8, the
// second %9 to %18, the third %19 to %22, then one each for %23 and %24. A new marker should take
// the next number, with its value added at the end; inserting a value earlier shifts all those
// after it.
QString MyTheme::styleSheet(Brightness brightness) {
    const auto& t = theme(brightness);
    const QColor text = t.text;
    // Filled buttons carry the outlined ones' border, transparent, so both stand equally high in a row.
    // Line frames (HLine 4, VLine 5) draw in the divider colour, not in the text's full strength.
    QString sheet =
        uR"(
QWidget { color: %14; }
QAbstractScrollArea, QAbstractItemView { background: %19; color: %14; border: none; }
QScrollArea#dialogContentScroll, QScrollArea#dialogContentScroll > QWidget > QWidget { background: transparent; }
QScrollArea#homeLeftScroll { background: transparent; }
QAbstractItemView::item:hover { background: %8; }
QAbstractItemView::item:selected { background: %15; color: %20; }
QPushButton[kind="filled"] { background: %1; color: %2; border: 0.5px solid transparent; border-radius: 8px; padding: 8px 16px; }
QPushButton[kind="filled"]:hover { background: %11; }
QPushButton[kind="filled"]:disabled { background: %3; color: %4; }
QPushButton[kind="outlined"] { background: %5; color: %6; border: 0.5px solid %7; border-radius: 8px; padding: 8px 16px; }
QPushButton[kind="outlined"]:hover { background: %8; }
QPushButton[kind="outlined"]:disabled { color: %9; }
QFrame#CustomAlertDialog { background: %10; border: %23px solid %12; border-radius: %24px; }
QLineEdit, QPlainTextEdit#chatInput { background: %13; border: 1px solid transparent; border-radius: 8px; padding: 4px 8px; color: %14; }
QLineEdit:focus, QPlainTextEdit#chatInput:focus { border: 1px solid %15; }
QMenu { background: %16; border: 1px solid %17; border-radius: 8px; }
QToolTip { background: %18; color: %14; border: 1px solid %17; border-radius: 4px; padding: 4px 6px; }
QTabBar::tab { color: %21; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %22; }
)"_qs.arg(cssColor(t.filledBackground), cssColor(t.filledForeground), cssColor(t.filledDisabledBackground),
          cssColor(t.filledDisabledForeground), cssColor(t.outlinedBackground),
          cssColor(t.outlinedForeground), cssColor(t.outlinedBorder), cssColor(t.hover))
            .arg(cssColor(t.filledDisabledForeground),
                 cssColor(t.dialogBackground), cssColor(t.filledBackground.lighter(115)),
                 cssColor(t.dialogBorder), cssColor(t.inputFill), cssColor(text), cssColor(t.primary),
                 cssColor(t.menuBackground), cssColor(t.menuBorder), cssColor(t.card))
            .arg(cssColor(t.windowBackground), cssColor(t.onPrimary), cssColor(t.tabLabel),
                 cssColor(t.color.windowBorder))
            .arg(kDialogBorder)
            .arg(kDialogRadius);
    // The other two sheets number their own markers from %1 and arrive already filled in, so they
    // may only be joined after the arg() calls above.
    return sheet + controlsStyleSheet(brightness) +
           scrollbarStyleSheet(brightness == Brightness::dark ? scrollbarThemeDark : scrollbarTheme);
}

QString MyTheme::controlsStyleSheet(Brightness brightness) {
    // Check boxes, radios, progress bars and sliders in the theme's colours in every window: the platform's
    // white boxes and tracks glare on dark, and its boxes sit glued to their labels.
    const auto& t = theme(brightness);
    // Opaque: a translucent rounded border overlaps itself at the corners and looks dotted.
    const auto faded = [&t](double alpha) {
        // setAlphaF replaces the text colour's own alpha instead of scaling it. In the light theme
        // 0.55 is thus 55% black over white, a grey of about 115.
        QColor color = t.text;
        color.setAlphaF(alpha);
        return over(color, t.windowBackground);
    };
    const QColor border = faded(0.55);
    const QColor disabled = faded(0.38);
    const QColor track = faded(0.15);
    const QColor sliderTrack = faded(0.26); // a thin line: it needs more than a bar's track to show on a card
    // Sizes exclude the border: 12px plus 2px on each side makes a 16px indicator, which a radius
    // of 8 turns into a circle. The slider handle is 16px as well, so on focus it shrinks to 12px
    // to make room for its border, and its -6px margins let it stand out of the 4px groove (4 + 12
    // = 16).
    return uR"(
QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 2px solid %1; background: transparent; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(:/assets/icons/check_white.svg); }
QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.55 %2, stop:0.6 transparent); }
QCheckBox::indicator:focus, QRadioButton::indicator:focus { border-color: %2; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %3; }
QCheckBox::indicator:checked:disabled { background: %3; }
QProgressBar { border: none; border-radius: 4px; background: %4; }
QProgressBar::chunk { border-radius: 4px; background: %2; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %6; }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }
QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; background: %2; }
QSlider::handle:horizontal:focus { border: 2px solid %5; width: 12px; height: 12px; }
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background: %3; }
)"_qs.arg(cssColor(border), cssColor(t.primary), cssColor(disabled), cssColor(track), cssColor(t.text), cssColor(sliderTrack));
}

// Can be called again at any time: with an unchanged brightness the sheet compares equal and only
// the cheap steps are repeated.
void MyTheme::applyTo(QWidget* root, Brightness brightness) {
    if (!root) return;
    useTooltipWait();
    // A new style sheet re-polishes every child: only when it really changes. It also puts back the
    // palette the root had when first polished, so the palette comes after it.
    const QString sheet = styleSheet(brightness);
    if (root->styleSheet() != sheet) root->setStyleSheet(sheet);
    root->setPalette(palette(brightness));
    // A plain child widget doesn't paint its palette's window colour by itself; this makes it do
    // so.
    root->setAutoFillBackground(true);
}

// Starts from the widget's current font, so the family and other attributes stay. A valid colour
// replaces any style sheet the widget had of its own; an invalid one leaves that sheet alone.
void MyTheme::applyTextStyle(QWidget* widget, const TextStyle& style) {
    if (!widget) return;
    QFont font = widget->font();
    font.setPixelSize(style.pixelSize);
    font.setBold(style.bold);
    widget->setFont(font);
    // The window's style sheet sets every text colour; only a sheet of the widget's own beats it.
    if (style.color.isValid()) widget->setStyleSheet(u"color: %1;"_qs.arg(cssColor(style.color)));
}

// Gives the same text the same colour every time. The mask clears the top bit of green, so green
// stays below 128: "ab" hashes to 98 + 31 * 97 = 3105 (0xC21), that is red 0, green 12, blue 33.
// Only the low byte of `alpha` is used.
QColor str2color(const QString& text, int alpha) {
    uint32_t hash = 0;
    for (const QChar unit : text)
        hash = unit.unicode() + 31u * hash; // wraps; only the low 24 bits matter
    return QColor::fromRgba((hash & 0xFF7FFFu) | (static_cast<uint32_t>(alpha & 0xFF) << 24));
}

// A text that names a colour gets it in any letter case, even if it is already in `used`. The
// entries of `used` are compared as full ARGB values, so they need the 0xFF alpha of the palette.
QColor str2color2(const QString& text, const std::vector<uint32_t>& used) {
    const QString lower = text.toLower();
    for (const auto& named : kTagPalette)
        if (lower == QStringView(named.name)) return argb(named.value);
    if (lower == u"yellow"_qs) return argb(kYellow);
    // Sums the original text, not the lower-cased one, so letter case can change the pick: "ab"
    // gives 97 + 98 = 195, and 195 % 12 = 3 is orange.
    uint64_t sum = 0;
    for (const QChar unit : text)
        sum += unit.unicode();
    const uint32_t candidate = kTagPalette[sum % kTagPalette.size()].value;
    auto isUsed = [&used](uint32_t value) {
        return std::find(used.begin(), used.end(), value) != used.end();
    };
    // If the pick is taken, the first free palette colour is used; once all twelve are taken, the
    // pick is repeated.
    if (isUsed(candidate))
        for (const auto& named : kTagPalette)
            if (!isUsed(named.value)) return argb(named.value);
    return argb(candidate);
}


// Contrast of `a` drawn on `b`, from 1 (equal) to 21 (black on white: 1.05 / 0.05). Both are
// flattened first, `b` on `base` and then `a` on that, so translucent colours are measured as they
// appear. For that reason the arguments can't be swapped freely.
double contrastRatio(const QColor& a, const QColor& b, const QColor& base) {
    const QColor under = over(b, base);
    const double la = luminance(over(a, under));
    const double lb = luminance(under);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the colour untouched, alpha included, if it reaches `ratio` on all the backgrounds.
// Otherwise it returns an opaque colour moved just far enough towards black or white.
QColor readableOn(const QColor& color, const std::vector<QColor>& backgrounds, double ratio) {
    if (backgrounds.empty()) return color;
    const auto worst = [&backgrounds](const QColor& c) {
        // 21 is the highest possible contrast, so the first background measured can only lower it
        // or match it.
        double least = 21;
        for (const QColor& background : backgrounds)
            least = std::min(least, contrastRatio(c, background));
        return least;
    };
    if (worst(color) >= ratio) return color;
    const QColor opaque = over(color, over(backgrounds.front(), Qt::white));
    // Near a luminance of 0.18 black and white contrast about equally (1.05 / 0.23 and 0.23 / 0.05
    // are both about 4.6), so below it white is the better target. Only the first background
    // decides, so the list should hold backgrounds of similar lightness.
    const QColor target = luminance(over(backgrounds.front(), Qt::white)) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    QColor mixed = opaque;
    // Moves in steps of 5%, each mixed from the starting colour so that rounding doesn't add up.
    // Step 20 is the target itself, which is returned even if it misses the ratio.
    for (int step = 1; step <= 20 && worst(mixed) < ratio; ++step)
        mixed = lerpColor(opaque, target, step / 20.0);
    return mixed;
}

// Prefers white as soon as it reaches 3.0, even where dark text would contrast more: on the blue
// 0xFF2196F3 white reaches about 3.1 and is taken, while on yellow it falls far short.
QColor textColorOn(const QColor& background) {
    const QColor nearBlack = argb(0xDD000000);
    return contrastRatio(Qt::white, background) >= 3.0 ? QColor(Qt::white) : nearBlack;
}

// The theme's icon colour is only a starting point, adjusted until it reads on both the window and
// card backgrounds. The light theme's pale 0xFFA2CBF1 reaches only about 1.7 on white, so it comes
// back darker.
QColor TabbarTheme::iconColor(bool selected, Brightness brightness) const {
    const auto& theme = MyTheme::theme(brightness);
    return readableOn(selected ? selectedTabIcon : unselectedTabIcon, {theme.windowBackground, theme.card}, 3.0);
}

std::optional<QColor> disabledTextColor(const QWidget* widget, bool enabled) {
    return disabledTextColor(MyTheme::brightnessOf(widget), enabled);
}

// No value means the caller should keep its normal colour, which is also the answer for enabled
// text. The title's own alpha is scaled, not replaced: 0xDD (221) becomes about 133.
std::optional<QColor> disabledTextColor(Brightness brightness, bool enabled) {
    if (enabled) return std::nullopt;
    QColor color = MyTheme::theme(brightness).largeTitle;
    if (!color.isValid()) return std::nullopt;
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

QImage ColorFilter::apply(const QImage& image) const {
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn keeps the image's alpha as a mask and replaces its colours, so only the shape
    // survives. A translucent tint makes the result fainter too.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    return tinted;
}

std::optional<ColorFilter> svgColor(std::optional<QColor> color) {
    if (!color) return std::nullopt;
    return ColorFilter{*color};
}

// Whether the row is checked is decided once, here, by comparing the two QVariants. The row is
// created without a parent, so the caller has to place it in a layout or give it one.
QWidget* getRadio(QWidget* title, const QVariant& value, const QVariant& groupValue,
                  std::function<void(const QVariant&)> onChanged, bool dense) {
    return new RadioRow(title, value, value == groupValue, std::move(onChanged), dense);
}

const TabbarTheme& TabbarTheme::of(Brightness brightness) {
    return MyTheme::theme(brightness).tabbar;
}

const TabbarTheme& TabbarTheme::of(const QWidget* widget) {
    return of(MyTheme::brightnessOf(widget));
}

// Designated initializers must follow the declaration order, so this list also documents the order
// the positional tab bar values in buildLight and buildDark rely on.
TabbarTheme TabbarTheme::lerp(const TabbarTheme& other, double t) const {
    return {
        .selectedTabIcon = lerpColor(selectedTabIcon, other.selectedTabIcon, t),
        .unselectedTabIcon = lerpColor(unselectedTabIcon, other.unselectedTabIcon, t),
        .selectedTabText = lerpColor(selectedTabText, other.selectedTabText, t),
        .unselectedTabText = lerpColor(unselectedTabText, other.unselectedTabText, t),
        .selectedCloseIcon = lerpColor(selectedCloseIcon, other.selectedCloseIcon, t),
        .idleIcon = lerpColor(idleIcon, other.idleIcon, t),
        .tabDivider = lerpColor(tabDivider, other.tabDivider, t),
        .buttonHover = lerpColor(buttonHover, other.buttonHover, t),
        .closeHover = lerpColor(closeHover, other.closeHover, t),
        .selectedTabBackground = lerpColor(selectedTabBackground, other.selectedTabBackground, t),
    };
}
