#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRawFont>
#include <QString>

#include <optional>

// Every icon of the application comes from here: a name maps to a glyph of the packaged icon font
// (fonts-material-design-icons-iconfont), painted in the colour the caller gives (the theme's, for
// both themes). Where the font is missing at run time the asset SVG the name stands for is drawn
// instead, and that is logged once. Pixmaps are cached per name, size, colour and pixel ratio.
//
// A name is either an icon name ("keyboard") or the path of an asset SVG with a counterpart in the
// font (":/assets/icons/close.svg"); prefer icon names in new code.
class IconProvider {
public:
    // Whether the icon font is there (else the SVG stand-ins are drawn).
    static bool hasFont();
    // The icon font at `pixelSize`; invalid without it.
    static QRawFont font(int pixelSize);
    // The code point `name` stands for, if the font has one.
    static std::optional<char16_t> glyph(const QString& name);
    // The SVG drawn in place of `name` without the font (empty: none).
    static QString fallbackSvg(const QString& name);
    static bool isKnown(const QString& name);
    // All icon names, for tests and the screenshot tool.
    static QStringList names();

    // `name` at size × size logical pixels; null when neither the font nor an SVG can draw it.
    static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal dpr = 1.0);
    // An icon that draws `name` at whatever size and ratio it is asked for (greyed when disabled).
    static QIcon icon(const QString& name, const QColor& color);
};
