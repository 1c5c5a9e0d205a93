#pragma once

#include <QString>
#include <QStringList>

class WindowContext;

inline constexpr const char* kPrinterIncomingJobAction = "printer-incomming-job-action"; // spelled so
inline constexpr const char* kPrinterSelectedName = "printer-selected-name";
inline constexpr const char* kAllowPrinterDialogSave = "allow-printer-dialog-save";
inline constexpr const char* kAllowPrinterAutoPrint = "allow-printer-auto-print";

// The stored choice for incoming print jobs, read fresh for every request.
struct PrinterOptions {
    QString action; // "": the default printer; "selected": the selected one; "dismiss": not asked again
    QStringList printerNames;
    QString printerName;

    // A remembered printer that is gone resets a "selected" action to the default printer.
    static PrinterOptions load(WindowContext* context);
};
