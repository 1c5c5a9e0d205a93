/*
 * Maps each window-button glyph to the resource path of its vector picture.
 */
#include "desktop/widgets/tabbar_theme.h"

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
    // Reached only by a value outside the enumerators, which yields a null path.
    return {};
}
