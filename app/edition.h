#pragma once

// What the edition linked into this module decides (edition_full.cpp or edition_support.cpp).
// isSupportEdition() itself is declared in consts.h.

#include <QImage>
#include <QString>

#include <optional>

// The web site and privacy statement the install page and the About card lead to.
QString editionWebsiteUrl();
QString editionPrivacyUrl();
// The support edition's images, carried inside the module and decoded once; null in the full edition.
const QImage& editionAppIcon();
// The support edition's icon as stored at `size` x `size`; null in the full edition and at other sizes.
QImage editionFittedAppIcon(int size);
const QImage& editionLogo();
// The edition's own text for a UI text, before the core's translation: the support edition shows
// its pages in the German of its home page; the full edition has none.
std::optional<QString> editionText(const QString& text);
