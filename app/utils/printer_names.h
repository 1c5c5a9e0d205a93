#pragma once

#include <QString>
#include <QStringList>

// The local printers from the core's JSON list, without the application's own ("<appName> Printer").
// Empty for an empty or unreadable answer (the latter logged).
QStringList parsePrinterNames(const QString& coreAnswer, const QString& appName);
