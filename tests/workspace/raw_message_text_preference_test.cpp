#include "workspace/workspace_preferences.h"

#include <QCoro/QCoroTask>
#include <QSettings>

#include <gtest/gtest.h>

TEST(RawMessageTextPreference, OffByDefaultStoredOnlyWhenOnAndReadBack)
{
    const WorkspacePreferences &defaults = WorkspacePreferences::defaults();
    EXPECT_FALSE(defaults.rawMessageText());
    const WorkspacePreferences raw = defaults.copyWith({.rawMessageText = true});
    EXPECT_EQ(raw.toJson().dump(),
              R"({"layout_mode":"single","font_scale":1.0,"color_mode":"light","raw_message_text":true})");
    EXPECT_TRUE(raw.toggleColorMode().increaseFontScale().rawMessageText()) << "other changes keep it";

    QCoro::waitFor(saveWorkspacePreferences(raw));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), raw);

    // Turned off again, the file holds only the keys it held before the preference existed; a damaged
    // value renders Markdown.
    QCoro::waitFor(saveWorkspacePreferences(defaults));
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Maltrove"), QStringLiteral("Maltrove"));
    settings.beginGroup(QStringLiteral("workspace"));
    EXPECT_FALSE(settings.childKeys().contains(QStringLiteral("raw_message_text")));
    settings.setValue(QStringLiteral("raw_message_text"), QStringLiteral("perhaps"));
    settings.sync();
    EXPECT_FALSE(QCoro::waitFor(loadWorkspacePreferences()).rawMessageText());
}
