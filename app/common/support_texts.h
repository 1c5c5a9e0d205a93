#pragma once

#include <QHash>
#include <QString>

// The support edition's own table: the German of the full edition's UI texts that it shows (its
// Settings above all), keyed by what the code translates (the English text or the key), so that
// its pages speak the language of its home page.
const QHash<QString, QString>& supportGermanTexts();
