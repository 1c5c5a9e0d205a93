#pragma once

#include "platform_export.h"

#include <QList>
#include <QString>
#include <QStringView>

// The query of a link as the program reads it: it starts at the first "?" that comes before any
// "#" and ends at the next "#"; pairs are split at "&" (empty ones skipped) and at their first "=".
// The link reader and the log's redaction both use this, so they cannot disagree.
struct LinkQueryPair {
    qsizetype keyStart = 0;
    qsizetype keyLength = 0;
    qsizetype valueStart = 0;  // where the value is or would be
    qsizetype valueLength = 0;
    bool hasValue = false;     // there is an "="
};
KESTRUNE_PLATFORM_EXPORT QList<LinkQueryPair> linkQueryPairs(QStringView link);

// A key or value of a query: "+" is a space, then percent escapes are decoded (as UTF-8).
KESTRUNE_PLATFORM_EXPORT QString decodeLinkQueryPart(QStringView part);
