#pragma once

#include <QColor>
#include <QMargins>

// The session toolbar's sizes and colours. Theme-dependent colours (borders, dividers, the grip) come
// from the window's theme extension (MyTheme::color).
struct ToolbarTheme {
    static constexpr QRgb kActive = 0xFF2C8CFF;
    static constexpr QRgb kActiveHover = 0xFF0071FF;
    static constexpr QRgb kInactive = 0xFF424242;      // grey 800
    static constexpr QRgb kInactiveHover = 0xFF303030; // grey 850
    static constexpr QRgb kClose = 0xFFE53935;
    static constexpr QRgb kCloseHover = 0xFFB71C1C;
    // Handle-bar buttons under the pointer: the active colour at 15 %.
    static QColor handleHover() { return QColor::fromRgba((0x26u << 24) | (kActive & 0xFFFFFF)); }

    // Icon buttons of the strip: a `kTileHeight` tile with rounded corners inside its margins.
    static constexpr int kTileWidth = 32;
    static constexpr int kTileHeight = 32;
    static constexpr int kTileRadius = 8;
    static constexpr int kButtonHorizontalMargin = 2;
    static constexpr int kButtonVerticalMargin = 6;
    static constexpr int kIconSize = 32;
    // A glyph of the icon font fills its box where the asset pictures keep a margin: drawn smaller,
    // both show at one size.
    static constexpr int kGlyphSize = 22;
    static constexpr double kUnpinnedTurns = 0.125;

    // The strip: a gap before the first and after the last button, a 1-pixel border.
    static constexpr int kStripGap = 4;
    static constexpr int kStripRadius = 4;
    static constexpr int kDividerSpaceToAction = 8;
    static constexpr int kMenuBorderRadius = 5;
    static constexpr QMargins kMenuPadding{4, 12, 4, 12};

    // The handle bar: 20 pixels thick, its outer corners rounded.
    static constexpr int kHandleThickness = 20;
    static constexpr int kHandleIconSize = 20;
    static constexpr int kHandleRadius = 5;
    static constexpr int kShadowRadius = 6;

    // The drag preview: the primary colour at 10 % inside a 1.5-pixel border at 55 %.
    static constexpr double kPreviewFillOpacity = 0.10;
    static constexpr double kPreviewBorderOpacity = 0.55;
    static constexpr double kPreviewBorderWidth = 1.5;
    static constexpr double kPreviewRadius = 6;
};
