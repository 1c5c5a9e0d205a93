#pragma once

#include "common/my_theme.h"

#include <QString>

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
