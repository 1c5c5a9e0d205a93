#include "images.h"

#include "common/widgets/icons/icon_provider.h"
#include "consts.h"
#include "edition.h"
#include "window_ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

constexpr int kLogoMaxWidth = 300;
constexpr int kLogoMaxHeight = 60;
constexpr int kLogoMargin = 12;
constexpr int kPoweredFontPx = 9;

QString asset(const QString& name) {
    return QString::fromLatin1(kAssetRoot) + name;
}

// Read as the format its name says: a reader left to detect the format first asks every image-format
// plugin whether it reads it, loading all of them, even for a format Qt reads itself (PNG). A file
// that is not what its name says is then read as before.
QImage readImage(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    if (QImage image = reader.read(); !image.isNull()) return image;
    return QImage(path);
}

// A label that opens a web address when clicked.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, WindowUi* ui, QString url) : QLabel(text), _ui(ui), _url(std::move(url)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _ui)
            _ui->openLink(_url);
    }

private:
    QPointer<WindowUi> _ui;
    QString _url;
};

} // namespace

QPixmap svgPixmap(const QString& path, QSize size, std::optional<QColor> tint, qreal dpr) {
    // A one-colour icon with a counterpart in the icon font is drawn from the font.
    if (tint && size.width() == size.height() && IconProvider::isKnown(path) && IconProvider::hasFont())
        return IconProvider::pixmap(path, size.width(), *tint, dpr);
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    if (const auto filter = svgColor(tint)) image = filter->apply(image);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

namespace {
// An asset picture drawn as an icon by svgPixmap. Qt's engine for vector icons is a plugin, looked up
// and loaded when the main window builds its first tab.
class AssetIconEngine : public QIconEngine {
public:
    explicit AssetIconEngine(QString path) : _path(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels, as QIcon asks for it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const QString key = u"assetIcon:%1:%2x%3:%4:%5"_qs.arg(_path).arg(size.width()).arg(size.height())
                                .arg(scale).arg(int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap)) return pixmap;
        pixmap = svgPixmap(_path, (QSizeF(size) / scale).toSize(), std::nullopt, scale);
        if (pixmap.isNull()) return pixmap;
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }
    QIconEngine* clone() const override { return new AssetIconEngine(_path); }
    QString key() const override { return u"AssetIconEngine"_qs; }

private:
    QString _path;
};
} // namespace

QIcon assetIcon(const QString& path) {
    static QHash<QString, QIcon> icons; // a handful of asset paths
    auto it = icons.find(path);
    if (it == icons.end()) it = icons.insert(path, QIcon(new AssetIconEngine(path)));
    return *it;
}

namespace {
// The icon as stored at the size the window shows it at start, null where none is.
QImage fittedAppIcon(int size) {
    if (isSupportEdition()) return editionFittedAppIcon(size);
    const QString fitted = asset(u"icon_%1.png"_qs.arg(size));
    return QFile::exists(fitted) ? readImage(fitted) : QImage();
}
} // namespace

QPixmap appIconPixmap(int size) {
    // The support edition carries its icon inside the module.
    // The sizes the window shows at start come pre-scaled (scaled once when the images were made):
    // decoding and scaling the full icon costs more than the rest of the window's first paint.
    if (const QImage fitted = fittedAppIcon(size); fitted.size() == QSize(size, size))
        return QPixmap::fromImage(fitted);
    const QImage image = isSupportEdition() ? editionAppIcon() : readImage(asset(u"icon.png"_qs));
    if (!image.isNull())
        return QPixmap::fromImage(image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return svgPixmap(asset(u"icon.svg"_qs), QSize(size, size));
}

QWidget* loadIcon(int size) {
    auto label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(appIconPixmap(size));
    return label;
}

QWidget* loadPowered(WindowUi* ui) {
    if (ui->buildinOption(u"hide-powered-by-me"_qs) == u"Y"_qs) return new QWidget;
    auto label = new LinkLabel(ui->tr(u"powered_by_me"_qs), ui, QString::fromLatin1(kPoweredByUrl));
    label->setObjectName(u"poweredBy"_qs);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kPoweredFontPx);
    font.setUnderline(true);
    label->setFont(font);
    // Half the theme's text colour; a style sheet of its own wins over the window's.
    QColor text = MyTheme::theme(ui->brightness()).text;
    text.setAlphaF(text.alphaF() * 0.5f);
    label->setStyleSheet(u"color: %1;"_qs.arg(cssColor(text)));
    label->setContentsMargins(0, 6, 0, 0);
    label->setCursor(Qt::PointingHandCursor);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // clipped on overflow
    return label;
}

QString platformImagePath(const QString& platform) {
    QString name = u"win"_qs;
    if (platform == u"Mac OS"_qs)
        name = u"mac"_qs;
    else if (platform == u"Linux"_qs)
        name = u"linux"_qs;
    else if (platform == u"Android"_qs)
        name = u"android"_qs;
    return asset(name + u".svg"_qs);
}

QWidget* getPlatformImage(const QString& platform, int size) {
    if (platform.isEmpty()) {
        auto box = new QWidget;
        box->setFixedSize(size, size);
        return box;
    }
    auto label = new QLabel;
    label->setObjectName(u"platformImage"_qs);
    label->setFixedSize(size, size);
    label->setPixmap(
        svgPixmap(platformImagePath(platform), QSize(size, size), std::nullopt, label->devicePixelRatioF()));
    return label;
}

const QImage& iconHardDrive() {
    static const QImage image = readImage(asset(u"hard_drive.png"_qs));
    return image;
}

Logo::Logo(WindowUi* ui, QString assetRoot, QWidget* parent)
    : QLabel(parent), _assetRoot(std::move(assetRoot)) {
    setObjectName(u"logo"_qs);
    setContentsMargins(kLogoMargin, kLogoMargin, kLogoMargin, 0);
    setAlignment(Qt::AlignCenter);
    refresh(ui->brightness());
    connect(ui, &WindowUi::brightnessChanged, this, &Logo::refresh);
}

QString Logo::assetFor(Brightness brightness) {
    if (const auto found = _lookups.find(brightness); found != _lookups.end()) return found->second;
    const QString themed = brightness == Brightness::dark ? u"logo_dark.png"_qs : u"logo_light.png"_qs;
    QString answer;
    for (const auto& candidate : {themed, u"logo.png"_qs}) {
        if (QFile::exists(_assetRoot + candidate)) {
            answer = _assetRoot + candidate;
            break;
        }
    }
    _lookups.emplace(brightness, answer);
    return answer;
}

void Logo::refresh(Brightness brightness) {
    const QString path = assetFor(brightness);
    if (path.isEmpty()) {
        hide();
        return;
    }
    // Showing a widget that has no parent yet would map it as a window of its own.
    if (parentWidget()) show();
    const QImage image = readImage(path);
    // An asset that does not decode shows an empty box of the logo's place. The bundled logos are
    // stored at their fitted size: no scaling at start.
    const QSize fitted = image.size().scaled(kLogoMaxWidth, kLogoMaxHeight, Qt::KeepAspectRatio);
    setPixmap(image.isNull()           ? QPixmap()
              : image.size() == fitted ? QPixmap::fromImage(image)
                                       : QPixmap::fromImage(image.scaled(kLogoMaxWidth, kLogoMaxHeight,
                                                                         Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation)));
}
