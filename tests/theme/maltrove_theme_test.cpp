/*
 * Tests how workspace preferences become a theme: a scheme is generated from one seed colour, a
 * few of its roles are replaced, and the text styles take their colours from the result and their
 * sizes from the scale. The scheme tests build the generated scheme again or measure hue, chroma
 * and tone, so that replaced and untouched roles can be told apart. `scaleTextTheme` is also tried
 * alone on a sparse theme, where a style without a size takes the fallback for its role.
 */
#include "theme/maltrove_theme.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

std::string hex(m3::Argb argb)
{
    return QString::asprintf("%08X", argb).toStdString();
}

WorkspacePreferences prefs(WorkspaceColorMode mode, double scale = 1.0)
{
    return WorkspacePreferences(WorkspaceLayoutMode::single, scale, mode);
}

} // namespace

TEST(MaltroveTheme, SchemeIsTheSeedsTonalSpotWithThreeRolesReplaced)
{
    struct Case {
        WorkspaceColorMode mode;
        bool dark;
        m3::Argb surface, onSurface, highest;
    };
    const Case cases[] = {
        {WorkspaceColorMode::light, false, 0xFFFFFFFF, 0xFF000000, 0xFFF3F4F6},
        {WorkspaceColorMode::dark, true, 0xFF000000, 0xFFFFFFFF, 0xFF111111},
    };
    for (const auto &c : cases) {
        const MaltroveTheme theme = themeForWorkspacePreferences(prefs(c.mode));
        // Generated from the same seed and brightness but without the replacements, as the measure
        // for the roles compared below.
        const m3::ColorScheme generated =
            m3::ColorScheme::fromDynamicScheme(m3::DynamicScheme::tonalSpot(0xFF2563EB, c.dark));
        EXPECT_EQ(theme.isDark, c.dark);
        EXPECT_EQ(theme.colorScheme.isDark, c.dark);
        EXPECT_EQ(hex(theme.colorScheme.surface), hex(c.surface));
        EXPECT_EQ(hex(theme.colorScheme.onSurface), hex(c.onSurface));
        EXPECT_EQ(hex(theme.colorScheme.surfaceContainerHighest), hex(c.highest));
        EXPECT_EQ(hex(theme.scaffoldBackgroundColor), hex(c.surface));
        // Everything else comes from the generated scheme unchanged.
        EXPECT_EQ(hex(theme.colorScheme.primary), hex(generated.primary));
        EXPECT_EQ(hex(theme.colorScheme.onPrimary), hex(generated.onPrimary));
        EXPECT_EQ(hex(theme.colorScheme.surfaceContainerHigh), hex(generated.surfaceContainerHigh));
        EXPECT_EQ(hex(theme.colorScheme.outline), hex(generated.outline));
        EXPECT_EQ(hex(theme.colorScheme.error), hex(generated.error));
        // Shows that the replacement matters: had the generated surface been pure white or black
        // already, the surface check above would prove nothing.
        EXPECT_NE(hex(generated.surface), hex(c.surface));
    }
}

TEST(MaltroveTheme, SeedSchemeHasTheSeedsHueAtTheStandardTones)
{
    const m3::Hct seed = m3::Hct::fromArgb(0xFF2563EB);
    for (bool dark : {false, true}) {
        const MaltroveTheme theme =
            themeForWorkspacePreferences(prefs(dark ? WorkspaceColorMode::dark : WorkspaceColorMode::light));
        const m3::Hct primary = m3::Hct::fromArgb(theme.colorScheme.primary);
        // The seed gives the hue alone. The tonal spot palette sets the chroma to 36, and the
        // primary role sits at tone 40 in light and 80 in dark schemes, so primary is not the seed
        // itself. The tolerances leave room for rounding to 8-bit channels.
        EXPECT_NEAR(primary.hue(), seed.hue(), 2.0);
        EXPECT_NEAR(primary.tone(), dark ? 80.0 : 40.0, 0.6);
        EXPECT_NEAR(primary.chroma(), 36.0, 2.5);
    }
}

TEST(MaltroveTheme, TextThemesAreRecolouredAndScaled)
{
    const MaltroveTheme theme = themeForWorkspacePreferences(prefs(WorkspaceColorMode::dark, 1.3));
    EXPECT_EQ(theme.fontScale, 1.3);
    for (int i = 0; i < textStyleRoleCount; ++i) {
        // The cast relies on the roles being numbered from 0 without gaps up to
        // `textStyleRoleCount`.
        const auto role = static_cast<TextStyleRole>(i);
        // These must stop the test, because the lines below dereference both styles.
        ASSERT_TRUE(theme.textTheme[role]) << i;
        ASSERT_TRUE(theme.primaryTextTheme[role]) << i;
        EXPECT_EQ(theme.textTheme[role]->color, theme.colorScheme.onSurface) << i;
        EXPECT_EQ(theme.primaryTextTheme[role]->color, theme.colorScheme.onPrimary) << i;
        EXPECT_DOUBLE_EQ(*theme.textTheme[role]->fontSize, textStyleFallbackSize(role) * 1.3) << i;
        EXPECT_DOUBLE_EQ(*theme.primaryTextTheme[role]->fontSize, textStyleFallbackSize(role) * 1.3) << i;
    }
    EXPECT_DOUBLE_EQ(theme.fontSize(TextStyleRole::bodyMedium), 14 * 1.3);
}

TEST(ScaleTextTheme, SizesOnlyPresentStylesAndUsesFallbacks)
{
    MaltroveTextTheme theme;
    // This style has no size, so it is scaled from the fallback, 14 * 1.3 = 18.2. The next has its
    // own, which wins over its role's fallback: 20 * 1.3 = 26.
    theme[TextStyleRole::bodyMedium] = MaltroveTextStyle{.fontWeight = 700, .color = 0xFF123456};
    theme[TextStyleRole::titleLarge] = MaltroveTextStyle{.fontSize = 20.0, .height = 1.5};
    const MaltroveTextTheme scaled = scaleTextTheme(theme, 1.3);

    EXPECT_DOUBLE_EQ(*scaled[TextStyleRole::bodyMedium]->fontSize, 14 * 1.3);
    EXPECT_EQ(scaled[TextStyleRole::bodyMedium]->fontWeight, 700);
    EXPECT_EQ(scaled[TextStyleRole::bodyMedium]->color, 0xFF123456u);
    EXPECT_DOUBLE_EQ(*scaled[TextStyleRole::titleLarge]->fontSize, 26.0);
    // The factor applies to the size alone; height, weight and colour pass through unchanged.
    EXPECT_EQ(scaled[TextStyleRole::titleLarge]->height, 1.5);
    for (int i = 0; i < textStyleRoleCount; ++i) {
        const auto role = static_cast<TextStyleRole>(i);
        // Styles missing from the input must stay missing and not be filled in from the fallbacks.
        if (role != TextStyleRole::bodyMedium && role != TextStyleRole::titleLarge) {
            EXPECT_FALSE(scaled[role]) << i;
        }
    }
    EXPECT_EQ(scaleTextTheme(theme, 1.0)[TextStyleRole::titleLarge], theme[TextStyleRole::titleLarge]);
}

TEST(ScaleTextTheme, FallbackSizes)
{
    // Listed in the numeric order of `TextStyleRole`, so reordering the roles means reordering
    // this list. A role added without a value here would be compared with 0 and fail.
    const double expected[textStyleRoleCount] = {57, 45, 36, 32, 28, 24, 22, 16, 14, 16, 14, 12, 14, 12, 11};
    for (int i = 0; i < textStyleRoleCount; ++i) {
        EXPECT_EQ(textStyleFallbackSize(static_cast<TextStyleRole>(i)), expected[i]) << i;
    }
    // The base type scale sizes every style like its fallback.
    const MaltroveTextTheme base = MaltroveTextTheme::material2021();
    for (int i = 0; i < textStyleRoleCount; ++i) {
        EXPECT_EQ(*base.styles[i]->fontSize, expected[i]) << i;
    }
}
