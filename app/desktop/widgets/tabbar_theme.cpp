#include "desktop/widgets/tabbar_theme.h"

#include "common/my_theme.h"

namespace {
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}
} // namespace

const TabbarTheme TabbarTheme::light{
    .selectedTabIcon = argb(0xFF0071FF),
    .unselectedTabIcon = argb(0xFFA2CBF1),
    .selectedTabText = argb(0xFF000000),
    .unselectedTabText = argb(0xFF707070),
    .selectedCloseIcon = argb(0xFF1A1A1A),
    .idleIcon = argb(0xFF606060),
    .tabDivider = argb(0xFFEEEEEE),
    .buttonHover = argb(0x8AFFFFFF),
    .closeHover = argb(0xFFFFFFFF),
    .selectedTabBackground = argb(0x8AFFFFFF),
};

const TabbarTheme TabbarTheme::dark{
    .selectedTabIcon = argb(0xFF0071FF),
    .unselectedTabIcon = argb(0xFF1E4162),
    .selectedTabText = argb(0xFFFFFFFF),
    .unselectedTabText = argb(0xFFC0C0C0),
    .selectedCloseIcon = argb(0xFFC0C0C0),
    .idleIcon = argb(0xFFFFFFFF),
    .tabDivider = argb(0xFF404040),
    .buttonHover = argb(0x42000000),
    .closeHover = argb(0xFF000000),
    .selectedTabBackground = argb(0x42000000),
};

const TabbarTheme& TabbarTheme::of(Brightness brightness) {
    return brightness == Brightness::dark ? dark : light;
}

const TabbarTheme& TabbarTheme::of(const QWidget* widget) {
    return of(MyTheme::brightnessOf(widget));
}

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

QString tabbarGlyphPath(TabbarGlyph glyph) {
    switch (glyph) {
    case TabbarGlyph::minimize:
        return u":/assets/tabbar/minimize.svg"_qs;
    case TabbarGlyph::maximize:
        return u":/assets/tabbar/maximize.svg"_qs;
    case TabbarGlyph::restore:
        return u":/assets/tabbar/restore.svg"_qs;
    case TabbarGlyph::close:
        return u":/assets/tabbar/close.svg"_qs;
    case TabbarGlyph::newConnection:
        return u":/assets/tabbar/new_connection.svg"_qs;
    }
    return {};
}
