/*
 * Switches the Windows client-area animation setting off and on, expects systemAnimationsEnabled()
 * to report each state, then puts the original setting back.
 */
#include "system_motion_setting.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

bool setClientAreaAnimation(BOOL enabled)
{
    // Without SPIF_UPDATEINIFILE the change lasts only for this session.
    return SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<PVOID>(static_cast<UINT_PTR>(enabled)),
                                 0)
        != FALSE;
}

TEST(SystemMotionSettingTest, FollowsTheAnimationSwitch)
{
    BOOL original = TRUE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &original, 0));
    // One of the two values differs from the original, so an answer that never changes fails.
    for (const BOOL enabled : {FALSE, TRUE}) {
        SCOPED_TRACE(enabled);
        ASSERT_TRUE(setClientAreaAnimation(enabled));
        EXPECT_EQ(systemAnimationsEnabled(), std::optional<bool>(enabled != FALSE));
    }
    setClientAreaAnimation(original);
}

} // namespace
