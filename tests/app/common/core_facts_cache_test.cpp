/*
 * Checks version order, the remembered app name and the printer list, with the core's answers set
 * as flags on standin.
 */
#include "common/core_facts_cache.h"

#include "core_window.h"
#include "utils/printer_names.h"

namespace {
class CoreFactsCacheTest : public CoreWindowTest {};
} // namespace

TEST_F(CoreFactsCacheTest, VersionsCompareByTheCoresNumbers) {
    // As text 1.10.0 would sort before 1.2.3; by number 10 is greater than 2.
    EXPECT_LT(versionCmp(context, u"1.2.3"_qs, u"1.10.0"_qs), 0);
    EXPECT_EQ(versionCmp(context, u"1.4.0"_qs, u"1.4.0"_qs), 0);
    EXPECT_GT(versionCmp(context, u"2.0.0"_qs, u"1.99.99"_qs), 0);
}

TEST_F(CoreFactsCacheTest, AppNameIsRememberedOnceKnownAndPrintersDropTheOwnOne) {
    standin.setFlag("app_name", "");
    EXPECT_EQ(appName(context), QString());
    standin.setFlag("app_name", "Kestrune");
    EXPECT_EQ(appName(context), u"Kestrune"_qs);
    standin.setFlag("app_name", "Other");
    EXPECT_EQ(appName(context), u"Kestrune"_qs);
    // The empty answer was not kept, so the second call asked again; the third was served from
    // memory.
    EXPECT_EQ(standin.callsOf("main_get_app_name_sync").size(), 2u);

    EXPECT_TRUE(getPrinterNames(context).isEmpty());
    standin.setFlag("printers", {"Office", "Kestrune Printer", "Kestrune Printer 2", "Lab"});
    // Only the printer named exactly like the app's own is dropped; "Kestrune Printer 2" stays.
    EXPECT_EQ(getPrinterNames(context), (QStringList{u"Office"_qs, u"Kestrune Printer 2"_qs, u"Lab"_qs}));
}
