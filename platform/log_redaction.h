#pragma once

// Redaction by structure for texts whose structure the caller knows: a link, a command line.
// (qvLog redacts every line with redactSecrets, which reads links the same way.)
#include "platform_export.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The link with the values of its secret query keys replaced by `mask`; the query is read as the
// link reader reads it (linkQueryPairs), keys decoded.
KESTRUNE_PLATFORM_EXPORT QString redactLink(const QString& link, QStringView mask = u"***");

// A command line for the log: the argument after a secret flag ("--password") is masked whole,
// whatever it holds; "--password=value", links and key=value texts in arguments are masked too.
KESTRUNE_PLATFORM_EXPORT QStringList redactArguments(const QStringList& arguments);

// A command line for one log line: redacted as above, each argument made fit by logText, joined by spaces.
KESTRUNE_PLATFORM_EXPORT QString argumentsForLog(const QStringList& arguments);
