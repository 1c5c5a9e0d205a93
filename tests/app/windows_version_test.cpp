/*
 * Checks how a Windows build number becomes a target and which WindowContext flags follow from it.
 * The table gives builds on both sides of the limits, and the same body runs once per row.
 */
#include "native/windows_version.h"
#include "window_context.h"

#include "engine.h"

#include <gtest/gtest.h>

struct BuildCase {
    int build;
    WindowsTarget target;
};

class WindowsTargetOfBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(WindowsTargetOfBuild, BoundsAreInclusive) {
    const auto [build, target] = GetParam();
    EXPECT_EQ(getWindowsTarget(build), target);

    Engine engine({});
    WindowContext context(&engine);
    context.setWindowsBuildNumber(build);
    // The flag must hold for w7 alone, also not for the older targets: build 7601 sets it, 7600
    // and 9200 do not.
    EXPECT_EQ(context.kUseCompatibleUiMode(), target == WindowsTarget::w7);
    EXPECT_EQ(context.isWin10(), target == WindowsTarget::w10);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, WindowsTargetOfBuild,
    ::testing::Values(BuildCase{6001, WindowsTarget::xp}, BuildCase{6002, WindowsTarget::vista},
                      BuildCase{7600, WindowsTarget::vista}, BuildCase{7601, WindowsTarget::w7},
                      BuildCase{9199, WindowsTarget::w7}, BuildCase{9200, WindowsTarget::w8},
                      BuildCase{9600, WindowsTarget::w8_1}, BuildCase{10240, WindowsTarget::w10},
                      BuildCase{21999, WindowsTarget::w10}, BuildCase{22000, WindowsTarget::w11}),
    [](const auto& info) { return std::to_string(info.param.build); });

TEST(WindowsBuildNumber, SimulatedBuildIsReported) {
    setSimulatedWindowsBuildNumber(7601);
    EXPECT_EQ(getWindowsTargetBuildNumber(), 7601);
    // The simulated build outlives this test, so a build in the w10 range replaces 7601 for
    // whatever runs next.
    setSimulatedWindowsBuildNumber(19045);
}
