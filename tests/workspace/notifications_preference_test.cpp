#include "workspace/workspace_preferences.h"

#include "core/user_settings.h"

#include "settings_file.h"

#include <QCoro/QCoroTask>
#include <QSettings>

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

TEST(NotificationsPreference, TheSwitchOutlivesARestartAndADamagedValueLeavesThemOn)
{
    const WorkspacePreferences off =
        WorkspacePreferences(WorkspaceLayoutMode::fourGrid, 1.15, WorkspaceColorMode::dark).toggleNotifications();
    QCoro::waitFor(saveWorkspacePreferences(off));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), off);

    // Turned on again, the file holds only the keys it held before the switch existed.
    QCoro::waitFor(saveWorkspacePreferences(off.toggleNotifications()));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), off.toggleNotifications());
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("workspace"));
    EXPECT_EQ(settings.childKeys(),
              QStringList({QStringLiteral("color_mode"), QStringLiteral("font_scale"), QStringLiteral("layout_mode")}));

    settingsfile::write("[workspace]\nnotifications_enabled=perhaps\n");
    EXPECT_TRUE(QCoro::waitFor(loadWorkspacePreferences()).notificationsEnabled());
}
