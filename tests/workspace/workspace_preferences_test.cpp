#include "workspace/workspace_preferences.h"

#include "core/user_settings.h"

#include "settings_file.h"

#include <QCoro/QCoroTask>
#include <QDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using ::testing::ElementsAreArray;

namespace {

std::vector<double> walk(double start, int steps, WorkspacePreferences (WorkspacePreferences::*step)() const)
{
    auto prefs = WorkspacePreferences::defaults().copyWith({.fontScale = start});
    std::vector<double> scales;
    for (int i = 0; i < steps; ++i) {
        prefs = (prefs.*step)();
        scales.push_back(prefs.fontScale());
    }
    return scales;
}

} // namespace

TEST(WorkspacePreferences, FontScaleStepsLandOnExactTwoDecimalValues)
{
    // Exact comparisons: the raw sum 1.1 + 0.1 is 1.2000000000000002, which must not survive.
    EXPECT_THAT(walk(1.0, 4, &WorkspacePreferences::increaseFontScale), ElementsAreArray({1.1, 1.2, 1.3, 1.3}));
    EXPECT_THAT(walk(1.0, 3, &WorkspacePreferences::decreaseFontScale), ElementsAreArray({0.9, 0.85, 0.85}));
    EXPECT_THAT(walk(0.85, 6, &WorkspacePreferences::increaseFontScale),
                ElementsAreArray({0.95, 1.05, 1.15, 1.25, 1.3, 1.3}));
    EXPECT_THAT(walk(1.3, 5, &WorkspacePreferences::decreaseFontScale), ElementsAreArray({1.2, 1.1, 1.0, 0.9, 0.85}));
}

TEST(WorkspacePreferences, NormalizeFontScale)
{
    struct Case {
        double in;
        double out;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 1.0},    {0.5, 0.85},   {2.0, 1.3},   {1.25 + 0.1, 1.3}, {1.1 + 0.1, 1.2},    {1.234, 1.23},
        {1.236, 1.24}, {0.849, 0.85}, {-inf, 0.85}, {inf, 1.3},        {std::nan(""), 1.0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(normalizeFontScale(c.in), c.out) << c.in;
    }
}

TEST(WorkspacePreferences, NormalizeProjectPath)
{
    EXPECT_EQ(normalizeProjectPath(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizeProjectPath(QString()), std::nullopt);
    EXPECT_EQ(normalizeProjectPath(QString(" \t\n ")), std::nullopt);
    EXPECT_EQ(normalizeProjectPath(QString("  /work/a b  ")), QString("/work/a b"));
}

TEST(WorkspacePreferences, CopyWithKeepsAbsentArgumentsAndBlankFolderClearsIt)
{
    const auto base =
        WorkspacePreferences::defaults().copyWith({.layoutMode = WorkspaceLayoutMode::fourGrid,
                                                   .fontScale = 1.15,
                                                   .colorMode = WorkspaceColorMode::dark,
                                                   .lastSuccessfulProjectPath = QString("  /srv/project ")});
    EXPECT_EQ(base.layoutMode(), WorkspaceLayoutMode::fourGrid);
    EXPECT_EQ(base.fontScale(), 1.15);
    EXPECT_EQ(base.colorMode(), WorkspaceColorMode::dark);
    EXPECT_EQ(base.lastSuccessfulProjectPath(), QString("/srv/project"));

    EXPECT_EQ(base.copyWith({}), base);
    EXPECT_EQ(base.copyWith({.fontScale = 1.2}).lastSuccessfulProjectPath(), QString("/srv/project"));
    EXPECT_EQ(base.copyWith({.lastSuccessfulProjectPath = QString("   ")}).lastSuccessfulProjectPath(), std::nullopt);
    EXPECT_EQ(base.copyWith({.fontScale = 9.0}).fontScale(), 1.3);
}

TEST(WorkspacePreferences, ToggleColorModeTwiceGivesLightAgain)
{
    const auto once = WorkspacePreferences::defaults().toggleColorMode();
    EXPECT_EQ(once.colorMode(), WorkspaceColorMode::dark);
    EXPECT_EQ(once.toggleColorMode(), WorkspacePreferences::defaults());
}

TEST(WorkspacePreferences, ToJsonKeysAndOrder)
{
    EXPECT_EQ(WorkspacePreferences::defaults().toJson().dump(),
              R"({"layout_mode":"single","font_scale":1.0,"color_mode":"light"})");
    const auto full = WorkspacePreferences(WorkspaceLayoutMode::twoColumns, 1.15, WorkspaceColorMode::dark, "/p");
    EXPECT_EQ(
        full.toJson().dump(),
        R"({"layout_mode":"two_columns","font_scale":1.15,"color_mode":"dark","last_successful_project_path":"/p"})");
    EXPECT_EQ(full.copyWith({.layoutMode = WorkspaceLayoutMode::fourGrid}).toJson()["layout_mode"], "four_grid");
}


TEST(WorkspacePreferencesStorage, WhatIsSavedIsLoadedOnTheNextStart)
{
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), WorkspacePreferences::defaults()) << "nothing saved yet";

    const WorkspacePreferences saved(WorkspaceLayoutMode::fourGrid, 1.15, WorkspaceColorMode::dark);
    QCoro::waitFor(saveWorkspacePreferences(saved));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), saved);

    // The folder is the signed-in backend's, kept with its tiles: not among the operator's preferences.
    QCoro::waitFor(saveWorkspacePreferences(saved.copyWith({.lastSuccessfulProjectPath = QStringLiteral("/p")})));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), saved);
}

TEST(WorkspacePreferencesStorage, ADamagedFileGivesTheDefaultsOfWhatCannotBeRead)
{
    const WorkspacePreferences &defaults = WorkspacePreferences::defaults();
    const struct {
        const char *name;
        QByteArray contents;
        WorkspacePreferences expected;
    } cases[] = {
        {"unknown names and no number", "[workspace]\nlayout_mode=triple\nfont_scale=huge\ncolor_mode=purple\n",
         defaults},
        {"one good value among bad ones", "[workspace]\nlayout_mode=two_columns\nfont_scale=nan\n",
         defaults.copyWith({.layoutMode = WorkspaceLayoutMode::twoColumns})},
        {"a scale out of range", "[workspace]\nfont_scale=9\n", defaults.copyWith({.fontScale = 1.3})},
        {"a blank folder", "[workspace]\nlast_successful_project_path=\"   \"\n", defaults},
        {"binary noise", QByteArray("\x00\xff[\x01\nlayout_mode\x00=\xfe\xfe", 14), defaults},
        {"a section that never closes", "[workspace\nlayout_mode=four_grid\n", defaults},
    };
    for (const auto &c : cases) {
        settingsfile::write(c.contents);
        EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), c.expected) << c.name;
    }
}

TEST(WorkspacePreferencesStorage, AnUnreadableFileGivesTheDefaultsAndASaveThatCannotBeWrittenIsDropped)
{
    // A folder where the file should be: it can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(userSettings().fileName()));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), WorkspacePreferences::defaults());
    EXPECT_NO_THROW(QCoro::waitFor(saveWorkspacePreferences(WorkspacePreferences::defaults().toggleColorMode())));
    EXPECT_EQ(QCoro::waitFor(loadWorkspacePreferences()), WorkspacePreferences::defaults());
}
