#pragma once

#include <QString>
#include <QStringList>

class WindowContext;

// The local printers from the core's JSON list, without the application's own ("<appName> Printer").
// Empty for an empty or unreadable answer (the latter logged).
QStringList parsePrinterNames(const QString& coreAnswer, const QString& appName);

// The local printers the core lists, without the application's own; empty when the list is unreadable.
QStringList getPrinterNames(WindowContext* context);
