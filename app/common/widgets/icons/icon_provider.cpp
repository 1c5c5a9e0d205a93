/*
 * Turns an icon name or an asset path into a tinted picture: a glyph of the icon font when that
 * font loads and the table lists the icon, an SVG otherwise. One table ties names, code points and
 * SVG paths together. A QIcon made here keeps just a name and a colour; its engine comes back to
 * IconProvider::pixmap whenever a picture is wanted, which answers from the process-wide pixmap
 * cache or draws and stores the result. The font is read on first use and shared until the
 * application ends.
 */
#include "common/widgets/icons/icon_provider.h"

#include "common/widgets/images.h"
#include "qv_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QGlyphRun>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QRawFont>

#include <utility>

namespace {

constexpr auto kFontPath = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// Just the size at which the shared font is loaded; IconProvider::font sets the wanted size on its
// own copy.
constexpr int kLoadedPixelSize = 16;

// Names are unique but code points are not: expand_more and expand_more_light share 0xe5cf and
// differ in their SVG. A glyph therefore cannot be traced back to one name.
struct IconEntry {
    const char* name;
    char16_t codePoint;
    const char* svg; // drawn without the font; null: the name has none
};

// Names used by the code, their glyph in the font and the asset each replaces.
constexpr IconEntry kIcons[] = {
    {"add", 0xe145, ":/assets/tabbar/new_connection.svg"},
    {"address_book", 0xe0ba, ":/assets/icons/address_book.svg"},
    {"admin", 0xef3d, ":/assets/icons/admin.svg"},
    {"apps", 0xe5c3, ":/assets/icons/apps.svg"},
    {"arrow_back", 0xe5c4, ":/assets/icons/back.svg"},
    {"arrow_downward", 0xe5db, nullptr},
    {"arrow_forward", 0xe5c8, ":/assets/icons/arrow_forward.svg"},
    {"arrow_upward", 0xe5d8, nullptr},
    {"block", 0xe14b, nullptr},
    {"bolt", 0xea0b, ":/assets/toolbar/actions.svg"},
    {"build", 0xe869, ":/assets/icons/build_filled.svg"},
    {"call", 0xe0b0, ":/assets/toolbar/voice_call.svg"},
    {"call_end", 0xe0b1, nullptr},
    {"call_wait", 0xe61d, ":/assets/toolbar/call_wait.svg"},
    {"cancel", 0xe5c9, ":/assets/icons/cancel.svg"},
    {"chat", 0xe0b7, ":/assets/icons/chat.svg"},
    {"chat_bubble", 0xe0ca, ":/assets/toolbar/chat.svg"},
    {"check", 0xe5ca, ":/assets/icons/check_white.svg"},
    {"check_circle", 0xe86c, ":/assets/icons/check_circle.svg"},
    {"checkbox_checked", 0xe834, ":/assets/icons/checkbox_checked.svg"},
    {"checkbox_outline", 0xe835, ":/assets/icons/checkbox_outline.svg"},
    {"chevron_left", 0xe5cb, nullptr},
    {"chevron_right", 0xe5cc, nullptr},
    {"clipboard", 0xe14f, nullptr},
    {"clock", 0xe8b5, ":/assets/icons/clock.svg"},
    {"close", 0xe5cd, ":/assets/icons/close.svg"},
    {"compass", 0xe87a, ":/assets/icons/compass.svg"},
    {"computer", 0xe30a, nullptr},
    {"content_copy", 0xe14d, ":/assets/icons/content_copy.svg"},
    {"content_paste", 0xe14f, ":/assets/icons/content_paste.svg"},
    {"create_new_folder", 0xe2cc, nullptr},
    {"delete", 0xe872, ":/assets/icons/delete.svg"},
    {"delete_outline", 0xe92e, nullptr},
    {"device_group", 0xe1b1, ":/assets/icons/device_group.svg"},
    {"display", 0xe30c, ":/assets/toolbar/display.svg"},
    {"drag_handle", 0xe25d, ":/assets/toolbar/drag_handle.svg"},
    {"drag_indicator", 0xe945, ":/assets/toolbar/drag_indicator.svg"},
    {"drive", 0xe1db, nullptr},
    {"drive_file_move", 0xe675, nullptr},
    {"edit", 0xe3c9, ":/assets/icons/edit.svg"},
    {"expand_less", 0xe5ce, ":/assets/toolbar/chevron_up.svg"},
    {"expand_more", 0xe5cf, ":/assets/icons/expand_more.svg"},
    {"expand_more_light", 0xe5cf, ":/assets/icons/expand_more_light.svg"},
    {"file", 0xe24d, nullptr},
    {"file_copy", 0xe173, nullptr},
    {"folder", 0xe2c7, ":/assets/icons/folder.svg"},
    {"fullscreen", 0xe5d0, ":/assets/toolbar/fullscreen.svg"},
    {"fullscreen_exit", 0xe5d1, ":/assets/toolbar/fullscreen_exit.svg"},
    {"headset", 0xe311, ":/assets/icons/headset.svg"},
    {"help", 0xe887, ":/assets/icons/help.svg"},
    {"home", 0xe88a, ":/assets/icons/home.svg"},
    {"hourglass", 0xe88b, ":/assets/icons/hourglass.svg"},
    {"info", 0xe88e, ":/assets/icons/info.svg"},
    {"info_outlined", 0xe88f, ":/assets/icons/info_outlined.svg"},
    {"key", 0xe0da, ":/assets/icons/key.svg"},
    {"keyboard", 0xe312, nullptr},
    {"keyboard_mouse", 0xe312, ":/assets/toolbar/keyboard_mouse.svg"},
    {"link", 0xe157, ":/assets/icons/link.svg"},
    {"lock_outline", 0xe899, ":/assets/icons/lock_outline.svg"},
    {"mail", 0xe158, nullptr},
    {"mic", 0xe029, nullptr},
    {"monitor", 0xef5b, ":/assets/icons/monitor.svg"},
    {"more", 0xe5d3, ":/assets/icons/more.svg"},
    {"more_vert", 0xe5d4, ":/assets/icons/more_vert.svg"},
    {"person", 0xe7fd, ":/assets/icons/person.svg"},
    {"phone_android", 0xe324, ":/assets/toolbar/actions_mobile.svg"},
    {"printer", 0xe8ad, ":/assets/icons/printer.svg"},
    {"privacy", 0xf0dc, nullptr},
    {"push_pin", 0xf10d, ":/assets/toolbar/pinned.svg"},
    {"record", 0xe061, ":/assets/toolbar/rec.svg"},
    {"refresh", 0xe5d5, ":/assets/icons/refresh.svg"},
    {"restart", 0xf053, nullptr},
    {"sad_face", 0xe811, ":/assets/icons/sad_face.svg"},
    {"screen", 0xef5b, ":/assets/toolbar/screen.svg"},
    {"search", 0xe8b6, ":/assets/icons/search.svg"},
    {"select_all", 0xe162, ":/assets/icons/select_all.svg"},
    {"send", 0xe163, nullptr},
    {"settings", 0xe8b8, ":/assets/icons/settings.svg"},
    {"shield", 0xe9e0, ":/assets/icons/shield.svg"},
    {"sort", 0xe164, ":/assets/icons/sort.svg"},
    {"star", 0xe838, ":/assets/icons/star.svg"},
    {"star_outline", 0xf06f, ":/assets/icons/star_outline.svg"},
    {"swap_horiz", 0xe8d4, nullptr},
    {"swap_vert", 0xe8d5, nullptr},
    {"tag", 0xe9ef, ":/assets/icons/tag.svg"},
    {"terminal", 0xeb8e, ":/assets/icons/terminal_filled.svg"},
    {"videocam", 0xe04b, nullptr},
    {"view_agenda", 0xe8e9, ":/assets/icons/view_agenda.svg"},
    {"view_grid", 0xe9b0, ":/assets/icons/view_grid.svg"},
    {"view_list", 0xe8ef, ":/assets/icons/view_list.svg"},
    {"visibility", 0xe8f4, ":/assets/icons/visibility.svg"},
    {"visibility_off", 0xe8f5, ":/assets/icons/visibility_off.svg"},
    {"volume_up", 0xe050, nullptr},
    {"warning", 0xe002, ":/assets/icons/warning.svg"},
};

// Accepts both forms: text with a leading colon is compared with the SVG paths, other text with
// the names. So ":/assets/icons/back.svg" finds arrow_back and its glyph 0xe5c4. The first match
// wins, and the pointer stays valid because the table is static.
const IconEntry* entryFor(const QString& name) {
    const bool isPath = name.startsWith(u':');
    for (const auto& entry : kIcons)
        if (isPath ? (entry.svg && name == QLatin1String(entry.svg)) : name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// The font as read from its file, once per application; every size is a copy sharing its face.
// The font can be looked for elsewhere (KESTRUNE_ICON_FONT), for a system that installs it in
// another place. It is drawn from its file, not registered with the system's fonts: a registration
// empties every font cache of the process, and a glyph picked by its code point needs none of the
// text shaping a family goes through. It goes with the application, before the font library does.
const QRawFont& loadedFont() {
    static QRawFont* font = nullptr;
    if (font) return *font;
    // The default path applies when the variable is unset. A variable naming an unreadable file is
    // not followed by a try of the default.
    const QString path = qEnvironmentVariable("KESTRUNE_ICON_FONT", QString::fromLatin1(kFontPath));
    QFile file(path);
    // A failed open passes empty data, which gives an invalid font instead of a null pointer. The
    // failure is thus remembered: later icons neither read the file again nor repeat the log line.
    font = new QRawFont(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), kLoadedPixelSize);
    qAddPostRoutine([] {
        delete font;
        // Clearing the pointer makes a later call load the font anew instead of returning a
        // deleted one.
        font = nullptr;
    });
    if (!font->isValid())
        qvLog(u"The icon font "_qs + path + u" is missing or unreadable: the built-in pictures are shown instead"_qs);
    return *font;
}

// Centred as a line of text is centred in the square: by its advance, and by its ascent and descent.
QPixmap renderGlyph(char16_t codePoint, int size, const QColor& color, qreal dpr) {
    const QRawFont font = IconProvider::font(size);
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(codePoint)));
    if (glyphs.size() != 1 || glyphs.front() == 0) return {}; // not in the font
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    // The position is the left end of the baseline, not the top corner. With size 24, advance 20,
    // ascent 18 and descent 2, x is (24 - 20) / 2 = 2 and y is (24 - 20) / 2 + 18 = 20.
    run.setPositions({QPointF((size - advances.front().x()) / 2,
                              (size - font.ascent() - font.descent()) / 2 + font.ascent())});
    // Allocated in device pixels but painted in logical ones: size 16 at ratio 1.5 gives 24 by 24
    // pixels. The ratio must be set before the painter opens, so that the font size and the
    // positions above can stay logical. The fill is needed because a new pixmap starts with
    // undefined contents.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(QPointF(0, 0), run);
    return pixmap;
}

// Keeps a name and a colour rather than pixels, so each request is answered for the size and ratio
// asked. The on/off state is ignored: both look the same.
class ProvidedIconEngine : public QIconEngine {
public:
    ProvidedIconEngine(QString name, QColor color) : _name(std::move(name)), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The shorter side decides, so the icon stays square in an oblong rectangle. An empty
        // rectangle leads to a null pixmap, which draws nothing.
        const int size = std::min(rect.width(), rect.height());
        const QPixmap image = IconProvider::pixmap(_name, size, colorFor(mode), dpr);
        painter->drawPixmap(QRect(rect.center() - QPoint(size / 2, size / 2), QSize(size, size)), image);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return IconProvider::pixmap(_name, std::min(size.width(), size.height()), colorFor(mode), 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The size is taken as device pixels and divided by the scale, because renderGlyph
        // multiplies by the ratio again: 48 at scale 2 becomes a logical 24, drawn on 48 by 48
        // pixels. The cast drops any fraction.
        return IconProvider::pixmap(_name, int(std::min(size.width(), size.height()) / scale), colorFor(mode), scale);
    }
    QIconEngine* clone() const override { return new ProvidedIconEngine(_name, _color); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        // Active and selected icons keep the plain colour. A disabled one has its own alpha
        // scaled, so 0.5 becomes 0.2, and since the alpha is part of the cache key the two
        // pictures are stored apart.
        if (mode != QIcon::Disabled) return _color;
        QColor grey = _color;
        grey.setAlphaF(grey.alphaF() * 0.4f);
        return grey;
    }
    QString _name;
    QColor _color;
};

} // namespace

bool IconProvider::hasFont() {
    return loadedFont().isValid();
}

QRawFont IconProvider::font(int pixelSize) {
    QRawFont sized = loadedFont();
    // Setting the size detaches the copy, so the shared font keeps its own. Without a loaded font
    // the result is invalid, which a caller has to check.
    if (sized.isValid()) sized.setPixelSize(pixelSize);
    return sized;
}

std::optional<char16_t> IconProvider::glyph(const QString& name) {
    // Tells what the table holds, not what can be drawn: the code point is returned even when no
    // font is loaded.
    if (const auto* entry = entryFor(name)) return entry->codePoint;
    return std::nullopt;
}

QString IconProvider::fallbackSvg(const QString& name) {
    // A path is returned as it is, listed or not, so pictures outside the table can be drawn too.
    // A name that is unknown or has no SVG gives an empty string, which pixmap() takes as nothing
    // to draw.
    if (name.startsWith(u':')) return name;
    const auto* entry = entryFor(name);
    return entry && entry->svg ? QString::fromLatin1(entry->svg) : QString();
}

bool IconProvider::isKnown(const QString& name) {
    return entryFor(name) != nullptr;
}

QStringList IconProvider::names() {
    QStringList result;
    for (const auto& entry : kIcons)
        result << QString::fromLatin1(entry.name);
    return result;
}

QPixmap IconProvider::pixmap(const QString& name, int size, const QColor& color, qreal dpr) {
    if (size <= 0) return {};
    // The key must hold whatever the drawing depends on, or a stale picture would be returned; a
    // new drawing parameter belongs here too. The prefix keeps these entries apart from others in
    // the shared cache.
    const QString key = u"kestrune-icon/%1/%2/%3/%4"_qs.arg(name).arg(size).arg(color.rgba()).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const auto* entry = entryFor(name);
    QPixmap drawn;
    // A listed path is drawn from the font as well: ":/assets/icons/close.svg" becomes glyph
    // 0xe5cd. The SVG branch serves paths the table lacks, and listed icons when there is no font.
    if (entry && hasFont())
        drawn = renderGlyph(entry->codePoint, size, color, dpr);
    else if (const QString svg = fallbackSvg(name); !svg.isEmpty())
        drawn = svgPixmap(svg, QSize(size, size), color, dpr);
    // Null results are not stored, so a request that drew nothing is tried again next time.
    if (!drawn.isNull()) QPixmapCache::insert(key, drawn);
    return drawn;
}

QIcon IconProvider::icon(const QString& name, const QColor& color) {
    // The QIcon takes ownership of the engine. An unknown name is not reported here and simply
    // paints nothing; isKnown() tells beforehand. The colour is fixed now, so a change of theme
    // needs a new icon.
    return QIcon(new ProvidedIconEngine(name, color));
}
