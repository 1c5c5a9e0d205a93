/*
 * Follows the display wakelock through keys added and removed by two windows. Each window's
 * manager reports its own state, while the display check covers the hold shared by both.
 */
#include "utils/wakelock_manager.h"

#include "common/option_wrappers.h"
#include "core_window.h"
#include "native/display_wakelock.h"

namespace {
class WakelockManagerTest : public CoreWindowTest {};
} // namespace

TEST_F(WakelockManagerTest, WakelockIsHeldWhileAnyKeyOfAnyWindowWantsIt) {
    auto& wakelock = WakelockManager::of(context);
    // Disabling an unknown key must do nothing.
    wakelock.disable(u"never-added"_qs);
    EXPECT_FALSE(wakelock.isEnabled());

    // With the option off, enabling a key takes no hold.
    awaitTask(mainSetLocalBoolOption(context, u"keep-awake-during-outgoing-sessions"_qs, false));
    wakelock.enable(u"remote-1"_qs);
    EXPECT_FALSE(wakelock.isEnabled());
    EXPECT_FALSE(isDisplayWakelockHeld());

    awaitTask(mainSetLocalBoolOption(context, u"keep-awake-during-outgoing-sessions"_qs, true));
    // The key is enabled again now that the option is on.
    wakelock.enable(u"remote-1"_qs);
    wakelock.enable(u"camera-1"_qs);
    EXPECT_TRUE(wakelock.isEnabled());
    wakelock.disable(u"remote-1"_qs);
    EXPECT_TRUE(isDisplayWakelockHeld());

    {
        // A second window holds it too; its closing leaves the first one's hold.
        Engine otherEngine{{}};
        auto other = new WindowContext(&otherEngine);
        initCore(other);
        WakelockManager::of(other).enable(u"remote-2"_qs);
        EXPECT_TRUE(WakelockManager::of(other).isEnabled());
    }
    // The second window never disabled its key, so closing it must release that hold, or the last
    // check would fail.
    EXPECT_TRUE(isDisplayWakelockHeld());
    wakelock.disable(u"camera-1"_qs);
    EXPECT_FALSE(wakelock.isEnabled());
    EXPECT_FALSE(isDisplayWakelockHeld());
}
