/*
 * Checks that a JSON array of printer names becomes a string list without the application's own
 * printer.
 */
#include "utils/printer_names.h"

#include "qv_log.h"

#include <gtest/gtest.h>

TEST(PrinterNames, DropsOnlyTheApplicationsOwnPrinter) {
    // The own name is matched whole, so the one ending in 2 stays; the number 42 becomes text.
    const auto names = parsePrinterNames(
        uR"(["Office Laser","Kestrune Printer","Kestrune Printer 2","PDF",42])"_qs, u"Kestrune"_qs);
    EXPECT_EQ(names, (QStringList{u"Office Laser"_qs, u"Kestrune Printer 2"_qs, u"PDF"_qs, u"42"_qs}));
    EXPECT_TRUE(parsePrinterNames(QString(), u"Kestrune"_qs).isEmpty());
}

TEST(PrinterNames, UnreadableAnswerGivesNoPrinters) {
    for (const auto& answer : {u"[\"a\""_qs, u"{\"a\":1}"_qs}) {
        // A fresh capture per answer makes each one log its own error.
        QvLogCapture log;
        EXPECT_TRUE(parsePrinterNames(answer, u"Kestrune"_qs).isEmpty());
        EXPECT_TRUE(log.contains(u"failed to parse printer names, err: "_qs));
    }
}
