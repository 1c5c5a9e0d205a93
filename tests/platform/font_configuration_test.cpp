// The system's font configuration, read ahead of the first text.
#include "font_configuration.h"

#include <QFontDatabase>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>

// A start that ends before its first text (it handed the command line to the running window) ends
// at once and normally while the read still runs: nothing waits for it, nothing is left unjoined.
TEST(FontConfiguration, AProcessEndsNormallyWhileTheReadRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            readFontConfigurationAhead();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Started and awaited more than once, the read leaves the toolkit the system's fonts.
TEST(FontConfiguration, TextAfterTheReadFindsTheSystemsFonts) {
    readFontConfigurationAhead();
    readFontConfigurationAhead();
    awaitFontConfiguration();
    awaitFontConfiguration();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}
