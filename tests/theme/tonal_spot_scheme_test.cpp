/*
 * Checks the colours that tonal-spot schemes give for known seeds, in light and dark and at
 * several contrast levels. Three tests compare exact colours: a table of roles for three seeds,
 * the fixed roles of a red seed, and chosen roles of a blue seed at both ends of the contrast
 * range. Most of these reach the colours through member pointers, so one loop can walk many roles.
 * The last test works on tones instead and checks that text keeps a minimum ratio to what lies
 * behind it. The tests share no changing state, as each builds its own schemes.
 */
#include "theme/dynamic_scheme.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <string>

using namespace m3;

namespace {

// Colours are compared as text so that a failure prints them the way the tables write them, as in
// FF555992, and not as decimal numbers. The width of 8 keeps leading zeros.
std::string hex(Argb argb)
{
    return QString::asprintf("%08X", argb).toStdString();
}

struct RoleRow {
    // Appears in failure messages only. It is not tied to the member pointer, so the two must be
    // kept in step by hand.
    const char *name;
    // Points to a member of ColorScheme and not to a value, so one row can be read from any of the
    // six schemes.
    Argb ColorScheme::*role;
    // Seeds 0000FF, 6750A4, FA2BEC; light then dark for each.
    std::array<Argb, 6> expected;
};

// Standard-contrast tonal-spot roles of three seeds (published reference values).
const RoleRow roleRows[] = {
    {"primary", &ColorScheme::primary, {0xFF555992, 0xFFBEC2FF, 0xFF65558F, 0xFFCFBDFE, 0xFF814C77, 0xFFF3B2E4}},
    {"onPrimary", &ColorScheme::onPrimary, {0xFFFFFFFF, 0xFF272B60, 0xFFFFFFFF, 0xFF36275D, 0xFFFFFFFF, 0xFF4D1F47}},
    {"primaryContainer",
     &ColorScheme::primaryContainer,
     {0xFFE0E0FF, 0xFF3E4278, 0xFFE9DDFF, 0xFF4D3D75, 0xFFFFD7F3, 0xFF67355E}},
    {"onPrimaryContainer",
     &ColorScheme::onPrimaryContainer,
     {0xFF3E4278, 0xFFE0E0FF, 0xFF4D3D75, 0xFFE9DDFF, 0xFF67355E, 0xFFFFD7F3}},
    {"inversePrimary",
     &ColorScheme::inversePrimary,
     {0xFFBEC2FF, 0xFF555992, 0xFFCFBDFE, 0xFF65558F, 0xFFF3B2E4, 0xFF814C77}},
    {"secondary", &ColorScheme::secondary, {0xFF5C5D72, 0xFFC5C4DD, 0xFF625B71, 0xFFCBC2DB, 0xFF6E5868, 0xFFDBBED1}},
    {"onSecondary",
     &ColorScheme::onSecondary,
     {0xFFFFFFFF, 0xFF2E2F42, 0xFFFFFFFF, 0xFF332D41, 0xFFFFFFFF, 0xFF3E2A39}},
    {"secondaryContainer",
     &ColorScheme::secondaryContainer,
     {0xFFE1E0F9, 0xFF444559, 0xFFE8DEF8, 0xFF4A4458, 0xFFF8DAEE, 0xFF554050}},
    {"onSecondaryContainer",
     &ColorScheme::onSecondaryContainer,
     {0xFF444559, 0xFFE1E0F9, 0xFF4A4458, 0xFFE8DEF8, 0xFF554050, 0xFFF8DAEE}},
    {"tertiary", &ColorScheme::tertiary, {0xFF78536B, 0xFFE8B9D5, 0xFF7E5260, 0xFFEFB8C8, 0xFF815343, 0xFFF5B9A5}},
    {"onTertiary", &ColorScheme::onTertiary, {0xFFFFFFFF, 0xFF46263B, 0xFFFFFFFF, 0xFF4A2532, 0xFFFFFFFF, 0xFF4C2619}},
    {"tertiaryContainer",
     &ColorScheme::tertiaryContainer,
     {0xFFFFD8EE, 0xFF5E3C52, 0xFFFFD9E3, 0xFF633B48, 0xFFFFDBD0, 0xFF663C2D}},
    {"onTertiaryContainer",
     &ColorScheme::onTertiaryContainer,
     {0xFF5E3C52, 0xFFFFD8EE, 0xFF633B48, 0xFFFFD9E3, 0xFF663C2D, 0xFFFFDBD0}},
    {"error", &ColorScheme::error, {0xFFBA1A1A, 0xFFFFB4AB, 0xFFBA1A1A, 0xFFFFB4AB, 0xFFBA1A1A, 0xFFFFB4AB}},
    {"onError", &ColorScheme::onError, {0xFFFFFFFF, 0xFF690005, 0xFFFFFFFF, 0xFF690005, 0xFFFFFFFF, 0xFF690005}},
    {"errorContainer",
     &ColorScheme::errorContainer,
     {0xFFFFDAD6, 0xFF93000A, 0xFFFFDAD6, 0xFF93000A, 0xFFFFDAD6, 0xFF93000A}},
    {"onErrorContainer",
     &ColorScheme::onErrorContainer,
     {0xFF93000A, 0xFFFFDAD6, 0xFF93000A, 0xFFFFDAD6, 0xFF93000A, 0xFFFFDAD6}},
    {"background", &ColorScheme::background, {0xFFFBF8FF, 0xFF131318, 0xFFFDF7FF, 0xFF141218, 0xFFFFF7F9, 0xFF181216}},
    {"onBackground",
     &ColorScheme::onBackground,
     {0xFF1B1B21, 0xFFE4E1E9, 0xFF1D1B20, 0xFFE6E0E9, 0xFF201A1E, 0xFFECDFE5}},
    {"surface", &ColorScheme::surface, {0xFFFBF8FF, 0xFF131318, 0xFFFDF7FF, 0xFF141218, 0xFFFFF7F9, 0xFF181216}},
    {"onSurface", &ColorScheme::onSurface, {0xFF1B1B21, 0xFFE4E1E9, 0xFF1D1B20, 0xFFE6E0E9, 0xFF201A1E, 0xFFECDFE5}},
    {"surfaceVariant",
     &ColorScheme::surfaceVariant,
     {0xFFE4E1EC, 0xFF46464F, 0xFFE7E0EB, 0xFF49454E, 0xFFEEDEE7, 0xFF4E444B}},
    {"onSurfaceVariant",
     &ColorScheme::onSurfaceVariant,
     {0xFF46464F, 0xFFC7C5D0, 0xFF49454E, 0xFFCAC4CF, 0xFF4E444B, 0xFFD2C2CB}},
    {"inverseSurface",
     &ColorScheme::inverseSurface,
     {0xFF303036, 0xFFE4E1E9, 0xFF322F35, 0xFFE6E0E9, 0xFF362E33, 0xFFECDFE5}},
    {"inverseOnSurface",
     &ColorScheme::inverseOnSurface,
     {0xFFF2EFF7, 0xFF303036, 0xFFF5EFF7, 0xFF322F35, 0xFFFAEDF3, 0xFF362E33}},
    {"outline", &ColorScheme::outline, {0xFF777680, 0xFF91909A, 0xFF7A757F, 0xFF948F99, 0xFF80747B, 0xFF9A8D95}},
    {"outlineVariant",
     &ColorScheme::outlineVariant,
     {0xFFC7C5D0, 0xFF46464F, 0xFFCAC4CF, 0xFF49454E, 0xFFD2C2CB, 0xFF4E444B}},
    {"shadow", &ColorScheme::shadow, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
    {"scrim", &ColorScheme::scrim, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
    {"surfaceTint",
     &ColorScheme::surfaceTint,
     {0xFF555992, 0xFFBEC2FF, 0xFF65558F, 0xFFCFBDFE, 0xFF814C77, 0xFFF3B2E4}},
    {"surfaceDim", &ColorScheme::surfaceDim, {0xFFDBD9E0, 0xFF131318, 0xFFDED8E0, 0xFF141218, 0xFFE3D7DD, 0xFF181216}},
    {"surfaceBright",
     &ColorScheme::surfaceBright,
     {0xFFFBF8FF, 0xFF39393F, 0xFFFDF7FF, 0xFF3B383E, 0xFFFFF7F9, 0xFF3F373C}},
    {"surfaceContainerLowest",
     &ColorScheme::surfaceContainerLowest,
     {0xFFFFFFFF, 0xFF0E0E13, 0xFFFFFFFF, 0xFF0F0D13, 0xFFFFFFFF, 0xFF120C11}},
    {"surfaceContainerLow",
     &ColorScheme::surfaceContainerLow,
     {0xFFF5F2FA, 0xFF1B1B21, 0xFFF8F2FA, 0xFF1D1B20, 0xFFFDF0F6, 0xFF201A1E}},
    {"surfaceContainer",
     &ColorScheme::surfaceContainer,
     {0xFFF0ECF4, 0xFF1F1F25, 0xFFF2ECF4, 0xFF211F24, 0xFFF8EAF0, 0xFF241E22}},
    {"surfaceContainerHigh",
     &ColorScheme::surfaceContainerHigh,
     {0xFFEAE7EF, 0xFF2A292F, 0xFFECE6EE, 0xFF2B292F, 0xFFF2E5EB, 0xFF2F282C}},
    {"surfaceContainerHighest",
     &ColorScheme::surfaceContainerHighest,
     {0xFFE4E1E9, 0xFF34343A, 0xFFE6E0E9, 0xFF36343A, 0xFFECDFE5, 0xFF3A3337}},
    {"primaryFixed",
     &ColorScheme::primaryFixed,
     {0xFFE0E0FF, 0xFFE0E0FF, 0xFFE9DDFF, 0xFFE9DDFF, 0xFFFFD7F3, 0xFFFFD7F3}},
    {"primaryFixedDim",
     &ColorScheme::primaryFixedDim,
     {0xFFBEC2FF, 0xFFBEC2FF, 0xFFCFBDFE, 0xFFCFBDFE, 0xFFF3B2E4, 0xFFF3B2E4}},
    {"onPrimaryFixed",
     &ColorScheme::onPrimaryFixed,
     {0xFF11144B, 0xFF11144B, 0xFF201047, 0xFF201047, 0xFF340830, 0xFF340830}},
    {"onPrimaryFixedVariant",
     &ColorScheme::onPrimaryFixedVariant,
     {0xFF3E4278, 0xFF3E4278, 0xFF4D3D75, 0xFF4D3D75, 0xFF67355E, 0xFF67355E}},
};

// Goes through both steps, making the dynamic scheme and turning it into a plain ColorScheme, so a
// mistake in either shows in the colours. The default contrast of 0.0 is the standard level the
// role table is written for.
ColorScheme schemeOf(Argb seed, bool dark, double contrast = 0.0)
{
    return ColorScheme::fromDynamicScheme(DynamicScheme::tonalSpot(seed, dark, contrast));
}

} // namespace

// Two patterns in the table help when editing it. The error rows repeat one light and dark pair
// for the three seeds, and the primaryFixed group has the same colour in light and dark, such as
// 0xFFE0E0FF twice for the blue seed.
TEST(TonalSpotScheme, ReferenceRolesOfThreeSeeds)
{
    // The order must match the columns of RoleRow::expected.
    const Argb seeds[] = {0xFF0000FF, 0xFF6750A4, 0xFFFA2BEC};
    for (int column = 0; column < 6; ++column) {
        // Two neighbouring columns belong to one seed, light first. Column 3 gives seeds[1], which
        // is 6750A4, and 3 % 2 = 1 makes it dark.
        const Argb seed = seeds[column / 2];
        const bool dark = column % 2 == 1;
        const ColorScheme scheme = schemeOf(seed, dark);
        // The flag is copied into the scheme separately from the colours, so it gets its own
        // check.
        EXPECT_EQ(scheme.isDark, dark);
        for (const auto &row : roleRows) {
            // The dot binds tighter than .*, so this reads row.role first and then applies that
            // pointer to the scheme.
            EXPECT_EQ(hex(scheme.*row.role), hex(row.expected[column]))
                << row.name << " of seed " << hex(seed) << (dark ? " dark" : " light");
        }
    }
}

// Adds the fixed secondary and tertiary roles, which the role table does not list. The primary and
// secondary fixed colours are both expected to be 0xFFFFDAD4 for this seed, so the repetition is
// intended.
TEST(TonalSpotScheme, FixedRolesOfRedSeedInDark)
{
    const ColorScheme scheme = schemeOf(0xFFFF0000, true);
    struct Case {
        const char *name;
        // Holds the colour itself and not a member pointer, because a single scheme serves the
        // whole list.
        Argb actual;
        Argb expected;
    };
    const Case cases[] = {
        {"primaryFixed", scheme.primaryFixed, 0xFFFFDAD4},
        {"primaryFixedDim", scheme.primaryFixedDim, 0xFFFFB4A8},
        {"onPrimaryFixed", scheme.onPrimaryFixed, 0xFF3A0905},
        {"onPrimaryFixedVariant", scheme.onPrimaryFixedVariant, 0xFF73342A},
        {"secondaryFixed", scheme.secondaryFixed, 0xFFFFDAD4},
        {"secondaryFixedDim", scheme.secondaryFixedDim, 0xFFE7BDB6},
        {"onSecondaryFixed", scheme.onSecondaryFixed, 0xFF2C1512},
        {"onSecondaryFixedVariant", scheme.onSecondaryFixedVariant, 0xFF5D3F3B},
        {"tertiaryFixed", scheme.tertiaryFixed, 0xFFFBDFA6},
        {"tertiaryFixedDim", scheme.tertiaryFixedDim, 0xFFDEC48C},
        {"onTertiaryFixed", scheme.onTertiaryFixed, 0xFF251A00},
        {"onTertiaryFixedVariant", scheme.onTertiaryFixedVariant, 0xFF564419},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hex(c.actual), hex(c.expected)) << c.name;
    }
}

// Seed 0000FF is also in the role table, so the values can be compared with standard contrast.
// Light primary is 0xFF555992 there, becomes the paler 0xFF6C70AA at -1 and the darker 0xFF22265C
// at 1. Surface does not move: 0xFFFBF8FF in light and 0xFF131318 in dark at both ends.
TEST(TonalSpotScheme, ContrastLevelsMoveTonesToMeetTheirCurves)
{
    // Standard contrast alone leaves most roles at their nominal tones; these values exercise the
    // contrast solver and the tone-distance pairs.
    struct Case {
        const char *name;
        bool dark;
        // The rows use -1 and 1, the lower and upper ends of the levels tested in this file.
        double contrast;
        // The role is picked by pointer because the scheme it is read from does not exist until
        // the loop below builds it.
        Argb ColorScheme::*role;
        Argb expected;
    };
    const Case cases[] = {
        {"primary", false, -1, &ColorScheme::primary, 0xFF6C70AA},
        {"primaryContainer", false, -1, &ColorScheme::primaryContainer, 0xFFD5D6FF},
        {"onSurface", false, -1, &ColorScheme::onSurface, 0xFF5F5E65},
        {"onSecondary", false, -1, &ColorScheme::onSecondary, 0xFFFFFBFF},
        {"onTertiary", false, -1, &ColorScheme::onTertiary, 0xFFFFFBFF},
        {"onError", false, -1, &ColorScheme::onError, 0xFFFFFBFF},
        {"surface", false, -1, &ColorScheme::surface, 0xFFFBF8FF},
        {"onPrimaryContainer", false, -1, &ColorScheme::onPrimaryContainer, 0xFF7175B0},
        {"onSurface", false, 1, &ColorScheme::onSurface, 0xFF000000},
        {"onPrimaryContainer", false, 1, &ColorScheme::onPrimaryContainer, 0xFFFFFFFF},
        {"onSecondary", false, 1, &ColorScheme::onSecondary, 0xFFFFFFFF},
        {"onTertiary", false, 1, &ColorScheme::onTertiary, 0xFFFFFFFF},
        {"onError", false, 1, &ColorScheme::onError, 0xFFFFFFFF},
        {"surface", false, 1, &ColorScheme::surface, 0xFFFBF8FF},
        {"primary", false, 1, &ColorScheme::primary, 0xFF22265C},
        {"primaryContainer", false, 1, &ColorScheme::primaryContainer, 0xFF40447B},
        {"primary", true, -1, &ColorScheme::primary, 0xFF888CC8},
        {"primaryContainer", true, -1, &ColorScheme::primaryContainer, 0xFF31356B},
        {"onSurface", true, -1, &ColorScheme::onSurface, 0xFFA4A2A9},
        {"onSecondary", true, -1, &ColorScheme::onSecondary, 0xFF27283B},
        {"onTertiary", true, -1, &ColorScheme::onTertiary, 0xFF3E1F34},
        {"onError", true, -1, &ColorScheme::onError, 0xFF5C0003},
        {"surface", true, -1, &ColorScheme::surface, 0xFF131318},
        {"onPrimaryContainer", true, -1, &ColorScheme::onPrimaryContainer, 0xFF7B7FBB},
        {"onTertiaryContainer", true, -1, &ColorScheme::onTertiaryContainer, 0xFFA17891},
        {"onSurface", true, 1, &ColorScheme::onSurface, 0xFFFFFFFF},
        {"onSecondary", true, 1, &ColorScheme::onSecondary, 0xFF000000},
        {"onTertiary", true, 1, &ColorScheme::onTertiary, 0xFF000000},
        {"onError", true, 1, &ColorScheme::onError, 0xFF000000},
        {"surface", true, 1, &ColorScheme::surface, 0xFF131318},
        {"primary", true, 1, &ColorScheme::primary, 0xFFF0EEFF},
        {"primaryContainer", true, 1, &ColorScheme::primaryContainer, 0xFFBABEFD},
        {"onPrimaryContainer", true, 1, &ColorScheme::onPrimaryContainer, 0xFF00003C},
        {"onTertiaryContainer", true, 1, &ColorScheme::onTertiaryContainer, 0xFF1B0315},
    };
    for (const auto &c : cases) {
        // Built anew for each row, since mode and contrast vary from row to row.
        const ColorScheme scheme = schemeOf(0xFF0000FF, c.dark, c.contrast);
        EXPECT_EQ(hex(scheme.*c.role), hex(c.expected))
            << c.name << (c.dark ? " dark" : " light") << " at contrast " << c.contrast;
    }
}

// Covers four seeds, five levels and two modes, so 40 schemes with two checks each. It asks for a
// lower bound and not for exact colours, which lets it include the levels -0.5 and 0.5 that have
// no table.
TEST(TonalSpotScheme, TextKeepsItsContrastAtEveryLevel)
{
    for (Argb seed : {0xFFFF0000u, 0xFFFFFF00u, 0xFF00FF00u, 0xFF0000FFu}) {
        for (double level : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
            for (bool dark : {false, true}) {
                // Kept as a DynamicScheme, because getTone works on that and not on the finished
                // ColorScheme. Rounding to 8-bit colours therefore plays no part in the ratios.
                const DynamicScheme scheme = DynamicScheme::tonalSpot(seed, dark, level);
                // Reduced contrast has a lower bar: -0.5 needs 3.0, while 0.0 already needs 4.5.
                const double minimum = level >= 0 ? 4.5 : 3.0;
                // Takes the surface closest in tone to the text, which is the hardest case. Dark
                // mode has light text, so the brightest surface is used; light mode has dark text,
                // so the dimmest is. In the role table the other surface and container tones lie
                // further from onSurface.
                const double surface =
                    dark ? roles::surfaceBright().getTone(scheme) : roles::surfaceDim().getTone(scheme);
                // The 0.05 is a tolerance for ratios that land just below the limit: 4.46 passes a
                // minimum of 4.5, while 4.44 does not.
                EXPECT_GE(ratioOfTones(roles::onSurface().getTone(scheme), surface) + 0.05, minimum)
                    << hex(seed) << " level " << level << (dark ? " dark" : " light");
                // Here the background is the primary colour itself, as on a filled button, so both
                // tones depend on the contrast level and no surface is involved.
                EXPECT_GE(ratioOfTones(roles::onPrimary().getTone(scheme), roles::primary().getTone(scheme)) + 0.05,
                          minimum)
                    << hex(seed) << " level " << level << (dark ? " dark" : " light");
            }
        }
    }
}
