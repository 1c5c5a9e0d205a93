#include "utils/on_demand_library.h"

#include "qv_log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using Length = decltype(std::strlen);
} // namespace

TEST(OnDemandLibrary, ResolvesFunctionsOfAnInstalledLibrary) {
    OnDemandLibrary c(u"c"_qs, 6);
    const auto length = c.function<Length>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(c.function<Length>("strlen"), length);
}

// A missing library is tried and logged once, however often its functions are asked for; a missing
// function is logged with its name each time.
TEST(OnDemandLibrary, MissingLibraryOrFunctionGivesNullAndIsLogged) {
    QvLogCapture log;
    OnDemandLibrary missing(u"kestrune-no-such-library"_qs, 1);
    EXPECT_EQ(missing.function<Length>("strlen"), nullptr);
    EXPECT_EQ(missing.function<Length>("strlen"), nullptr);
    EXPECT_EQ(log.lines().filter(u"Failed to load"_qs).size(), 1);
    EXPECT_TRUE(log.contains(u"kestrune-no-such-library"_qs));

    OnDemandLibrary c(u"c"_qs, 6);
    EXPECT_EQ(c.function<Length>("kestrune_no_such_function"), nullptr);
    EXPECT_TRUE(log.contains(u"Missing kestrune_no_such_function in "_qs));
}
