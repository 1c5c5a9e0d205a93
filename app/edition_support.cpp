/*
 * Answers the edition questions for the support edition: addresses come from macros, images from
 * embedded Base64 PNG text, and texts from a German table. The icon and logo are decoded on first
 * use and kept, so their references stay valid.
 */
#include "consts.h"
#include "edition.h"
#include "common/support_texts.h"
#include "common/widgets/kestrune_app_icon.h"
#include "common/widgets/kestrune_logo.h"

#include <QByteArray>

// Linked only into the support edition's module.
bool isSupportEdition() {
    return true;
}

QString editionWebsiteUrl() {
    return QStringLiteral(KESTRUNE_SUPPORT_WEBSITE_URL);
}

QString editionPrivacyUrl() {
    return QStringLiteral(KESTRUNE_SUPPORT_PRIVACY_URL);
}

namespace {
QImage decodePng(const char* base64) {
    // Data that cannot be decoded gives a null image.
    return QImage::fromData(QByteArray::fromBase64(QByteArray(base64)), "PNG");
}
} // namespace

const QImage& editionAppIcon() {
    static const QImage icon = decodePng(kestruneAppIconBase64);
    return icon;
}

QImage editionFittedAppIcon(int size) {
    // Only an exact size matches; nothing is scaled, and each call decodes again.
    for (const auto& fitted : kestruneFittedAppIcons)
        if (fitted.size == size) return decodePng(fitted.base64);
    return {};
}

const QImage& editionLogo() {
    static const QImage logo = decodePng(kestruneLogoBase64);
    return logo;
}

std::optional<QString> editionText(const QString& text) {
    const auto& table = supportGermanTexts();
    if (const auto found = table.constFind(text); found != table.cend()) return *found;
    return std::nullopt;
}
