/*
 * Answers the edition questions for the full edition: fixed web addresses, null images and no
 * replacement texts.
 */
#include "consts.h"
#include "edition.h"

bool isSupportEdition() {
    return false;
}

QString editionWebsiteUrl() {
    return u"https://kestrune.org"_qs;
}

QString editionPrivacyUrl() {
    return u"https://kestrune.org/privacy"_qs;
}

const QImage& editionAppIcon() {
    // Static, because the function returns a reference to it.
    static const QImage none;
    return none;
}

QImage editionFittedAppIcon(int) {
    return {};
}

const QImage& editionLogo() {
    static const QImage none;
    return none;
}

std::optional<QString> editionText(const QString&) {
    return std::nullopt;
}
