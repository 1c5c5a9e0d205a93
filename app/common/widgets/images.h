#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <map>
#include <optional>

class WindowUi;
enum class Brightness;

inline constexpr const char* kAssetRoot = ":/assets/";
inline constexpr const char* kPoweredByUrl = "https://kestrune.example/";

// A vector picture rendered at `size` (device pixels scaled by `dpr`), tinted when a colour is given.
// A picture that cannot be read gives a null pixmap.
QPixmap svgPixmap(const QString& path, QSize size, std::optional<QColor> tint = std::nullopt,
                  qreal dpr = 1.0);

// The asset picture at `path` as an icon, one for the process per path (GUI thread). Qt caches an
// icon's pixmaps under that icon's own key, so a new icon for every tab or session left pixmaps
// cached for each one after it closed; the same icon finds its pixmaps cached again.
QIcon assetIcon(const QString& path);

// The application icon at size × size: the PNG, else the vector picture.
QWidget* loadIcon(int size);
QPixmap appIconPixmap(int size);

// The powered-by line, or an empty box when the build hides it.
QWidget* loadPowered(WindowUi* ui);

// The platform's vector icon ("Mac OS", "Linux", "Android", anything else Windows); an empty
// platform gives an empty size × size box.
QWidget* getPlatformImage(const QString& platform, int size = 50);
QString platformImagePath(const QString& platform);

// The drive icon of the file manager, decoded once.
const QImage& iconHardDrive();

// The home page's logo for the window's brightness: "logo_dark.png" or "logo_light.png", else
// "logo.png"; hidden when none exists. Each brightness is looked up once.
class Logo : public QLabel {
    Q_OBJECT
public:
    explicit Logo(WindowUi* ui, QString assetRoot = QString::fromLatin1(kAssetRoot),
                  QWidget* parent = nullptr);
    // The asset found for a brightness (empty when none).
    QString assetFor(Brightness brightness);

private:
    void refresh(Brightness brightness);

    QString _assetRoot;
    std::map<Brightness, QString> _lookups;
};
