#include "workspace/workspace_preferences.h"

#include <gtest/gtest.h>

TEST(NotificationsPreference, OnByDefaultAndStoredOnlyWhenOff)
{
    const WorkspacePreferences &defaults = WorkspacePreferences::defaults();
    EXPECT_TRUE(defaults.notificationsEnabled());

    const WorkspacePreferences off = defaults.toggleNotifications();
    EXPECT_FALSE(off.notificationsEnabled());
    // The other keys keep their form; the switch comes last, and only while it is off.
    EXPECT_EQ(off.toJson().dump(),
              R"({"layout_mode":"single","font_scale":1.0,"color_mode":"light","notifications_enabled":false})");
    EXPECT_EQ(off.toggleNotifications().toJson(), defaults.toJson());

    // Other changes keep it.
    EXPECT_FALSE(off.toggleColorMode()
                     .increaseFontScale()
                     .copyWith({.lastSuccessfulProjectPath = QStringLiteral("/p")})
                     .notificationsEnabled());
}
