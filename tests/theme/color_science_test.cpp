/*
 * Checks the colour conversions against tables of reference values and by round trips: from ARGB
 * to Cam16 and Hct and back, through the viewing conditions these depend on, and on to the tonal
 * palettes built from a hue and a chroma. Floating-point results are held to the precision of
 * their table, while finished colours must match in each 8-bit channel. Where a requested colour
 * does not exist in sRGB, the tests check what is given up for it: chroma, with hue and tone kept
 * close.
 */
#include "theme/dynamic_scheme.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace m3;

namespace {

// Pads to eight digits, so leading zeros and the alpha byte stay visible in a failure: 0x0C56B056
// becomes "0C56B056".
std::string hex(Argb argb)
{
    return QString::asprintf("%08X", argb).toStdString();
}

// As a macro, this reports a failure at the line of the calling test; a function would report its
// own line.
#define EXPECT_ARGB(actual, expected) EXPECT_EQ(hex(actual), hex(expected))

} // namespace

TEST(Cam16, ReferenceColours)
{
    struct Case {
        Argb argb;
        double hue, chroma, j, m, s, q;
    };
    const Case cases[] = {
        {0xFFFF0000, 27.408, 113.357, 46.445, 89.494, 91.889, 105.988},
        {0xFF00FF00, 142.139, 108.410, 79.331, 85.587, 78.604, 138.520},
        {0xFF0000FF, 282.788, 87.230, 25.465, 68.867, 93.674, 78.481},
        {0xFFFFFFFF, 209.492, 2.869, 100.0, 2.265, 12.068, 155.521},
        {0xFF000000, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        const Cam16 cam = Cam16::fromArgb(c.argb);
        // The expectations share their lines between all cases, so the trace is what tells which
        // colour failed.
        SCOPED_TRACE(hex(c.argb));
        EXPECT_NEAR(cam.hue, c.hue, 0.001);
        EXPECT_NEAR(cam.chroma, c.chroma, 0.001);
        EXPECT_NEAR(cam.j, c.j, 0.001);
        EXPECT_NEAR(cam.m, c.m, 0.001);
        EXPECT_NEAR(cam.s, c.s, 0.001);
        EXPECT_NEAR(cam.q, c.q, 0.001);
    }
}

TEST(Cam16, HighPrecisionReferenceColoursIgnoreAlpha)
{
    struct Case {
        Argb argb;
        double hue, j, m, s, q, jstar, astar, bstar;
    };
    // The alpha bytes here are 0x44, 0x9A and 0x0C, so a conversion that let alpha weigh in would
    // miss values held to 1e-7.
    const Case cases[] = {
        {0x449B3BEE, 311.42806917590127, 39.80957637025326, 64.10143150621671, 80.82434221770161, 98.12583617460575,
         52.927210914635715, 26.14144025259719, -29.622376253821233},
        {0x9AF54BA2, 355.0503461678604, 52.56866623390567, 64.2339418261725, 75.4754569748874, 112.75948188554017,
         65.32748230521139, 39.413992608446186, -3.413381791164169},
        {0x0C56B056, 145.62456894249067, 53.54270205682524, 45.67944977111023, 63.35641059229854, 113.79933774011006,
         66.20793233348957, -25.83510432830831, 17.67339768662175},
    };
    for (const auto &c : cases) {
        const Cam16 cam = Cam16::fromArgb(c.argb);
        SCOPED_TRACE(hex(c.argb));
        EXPECT_NEAR(cam.hue, c.hue, 1e-7);
        EXPECT_NEAR(cam.j, c.j, 1e-7);
        EXPECT_NEAR(cam.m, c.m, 1e-7);
        EXPECT_NEAR(cam.s, c.s, 1e-7);
        EXPECT_NEAR(cam.q, c.q, 1e-7);
        // These three are the CAM16-UCS coordinates. Lightness is compressed as 1.7 j / (1 + 0.007
        // j): for the first case, j 39.81 gives 67.68 / 1.2787 = 52.93.
        EXPECT_NEAR(cam.jstar, c.jstar, 1e-7);
        EXPECT_NEAR(cam.astar, c.astar, 1e-7);
        EXPECT_NEAR(cam.bstar, c.bstar, 1e-7);
    }
}

TEST(Cam16, PrimariesConvertBackExactly)
{
    for (Argb argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        // The comparison is made after rounding to 8-bit channels, so floating-point error on the
        // way there and back is fine as long as no channel moves by a whole step.
        EXPECT_ARGB(Cam16::fromArgb(argb).toArgb(), argb);
    }
}

TEST(ViewingConditions, DefaultValues)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    // Some of these values follow from others. n is the relative luminance of an L* 50 background,
    // 18.4 / 100; z is 1.48 + sqrt(n) = 1.48 + 0.429 = 1.909; fLRoot is the fourth root of fl, and
    // 0.388 to the power 0.25 is 0.789.
    EXPECT_NEAR(vc.n, 0.184, 0.0005);
    EXPECT_NEAR(vc.aw, 29.981, 0.0005);
    EXPECT_NEAR(vc.nbb, 1.017, 0.0005);
    EXPECT_NEAR(vc.ncb, 1.017, 0.0005);
    EXPECT_NEAR(vc.c, 0.69, 0.0005);
    EXPECT_NEAR(vc.nc, 1.0, 0.0005);
    EXPECT_NEAR(vc.rgbD[0], 1.021, 0.0005);
    EXPECT_NEAR(vc.rgbD[1], 0.986, 0.0005);
    EXPECT_NEAR(vc.rgbD[2], 0.934, 0.0005);
    EXPECT_NEAR(vc.fl, 0.388, 0.0005);
    EXPECT_NEAR(vc.fLRoot, 0.789, 0.0005);
    EXPECT_NEAR(vc.z, 1.909, 0.0005);
    // The default adapting luminance is that of an L* 50 grey: 200 / pi * Y(50) / 100 = 11.7256...
    const ViewingConditions explicitLuminance = ViewingConditions::make(whitePointD65(), 11.725677948856951);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the default has to be computed at
    // full precision; a rounded 11.73 would fail here.
    EXPECT_DOUBLE_EQ(explicitLuminance.fl, vc.fl);
    EXPECT_DOUBLE_EQ(explicitLuminance.aw, vc.aw);
}

TEST(Hct, ReferenceConversions)
{
    struct Case {
        Argb argb;
        double hue, chroma, tone, tolerance;
    };
    const Case cases[] = {
        {0xFF00FF00, 142.139, 108.410, 87.737, 0.005},    {0xFF0000FF, 282.788, 87.230, 32.302, 0.005},
        {0xFFFF0000, 27.4082, 113.3579, 53.2329, 0.0005}, {0xFF6750A4, 298.9810, 47.8565, 40.0832, 0.0005},
        {0xFFFA2BEC, 337.0861, 99.9410, 59.9861, 0.0005}, {0xFF777777, 209.4940, 1.8156, 50.0344, 0.0005},
    };
    for (const auto &c : cases) {
        const Hct hct = Hct::fromArgb(c.argb);
        SCOPED_TRACE(hex(c.argb));
        EXPECT_NEAR(hct.hue(), c.hue, c.tolerance);
        EXPECT_NEAR(hct.chroma(), c.chroma, c.tolerance);
        EXPECT_NEAR(hct.tone(), c.tone, c.tolerance);
    }
    // At tone 90 this hue cannot reach chroma 87.23 within sRGB, so the chroma drops to about 19
    // while hue and tone stay close. The getters describe the 8-bit colour that was found,
    // 0xFFE0E0FF, which is why the tone reads 90.035 and not 90.
    const Hct requested = Hct::from(282.788, 87.230, 90.0);
    EXPECT_NEAR(requested.hue(), 282.239, 0.005);
    EXPECT_NEAR(requested.chroma(), 19.144, 0.005);
    EXPECT_NEAR(requested.tone(), 90.035, 0.005);
    EXPECT_ARGB(requested.toArgb(), 0xFFE0E0FF);
}

TEST(Hct, SolverRoundTripsEverySampledColour)
{
    // Every 7th level per channel plus the extremes: about 50,000 colours. The full 16.7M loop is the
    // disabled test below.
    std::vector<int> levels;
    // The loop gives the 37 levels 0, 7, ... 252. With the two added after it there are 39 per
    // channel, so 39 * 39 * 39 = 59,319 colours are tried.
    for (int v = 0; v < 255; v += 7) {
        levels.push_back(v);
    }
    levels.push_back(254);
    levels.push_back(255);
    int failures = 0;
    for (int r : levels) {
        for (int g : levels) {
            for (int b : levels) {
                const Argb argb = argbFromRgb(r, g, b);
                const Hct hct = Hct::fromArgb(argb);
                const Argb back = Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb();
                // The count goes up for mismatches alone, because && stops at a match. The first
                // ten are printed, and the total is checked after the loops, so a broken solver
                // does not flood the output.
                if (back != argb && ++failures <= 10) {
                    ADD_FAILURE() << hex(argb) << " came back as " << hex(back);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
    // These have a channel at 3, which is no multiple of 7, so the sampled levels miss them. Each
    // pairs a nearly full channel with a nearly empty one, close to the edge of the gamut.
    for (Argb argb : {0xFFFE0315u, 0xFF15FE03u, 0xFF0315FEu}) {
        const Hct hct = Hct::fromArgb(argb);
        EXPECT_ARGB(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb(), argb);
    }
}

// Google Test skips names that start with DISABLED_ unless it is run with
// --gtest_also_run_disabled_tests.
TEST(Hct, DISABLED_SolverRoundTripsAllColours)
{
    int failures = 0;
    for (Argb rgb = 0; rgb <= 0xFFFFFF; ++rgb) {
        const Argb argb = 0xFF000000u | rgb;
        const Hct hct = Hct::fromArgb(argb);
        if (Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb() != argb && ++failures <= 10) {
            ADD_FAILURE() << hex(argb);
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(Hct, RequestsAreMetOrLieOnTheGamutBoundary)
{
    // 12 hues, 11 chromas and 7 tones make 924 requests, many of them outside sRGB.
    for (double hue = 15; hue < 360; hue += 30) {
        for (double chroma = 0; chroma <= 100; chroma += 10) {
            for (double tone = 20; tone <= 80; tone += 10) {
                const Hct hct = Hct::from(hue, chroma, tone);
                SCOPED_TRACE(testing::Message() << "h" << hue << " c" << chroma << " t" << tone);
                // At chroma 0 the result is a grey, whose hue says nothing about the hue asked
                // for.
                if (chroma > 0) {
                    EXPECT_LE(std::abs(hct.hue() - hue), 4.0);
                }
                EXPECT_LE(hct.chroma(), chroma + 2.5);
                // A result may fall short in chroma just where sRGB ends, which is on a face of
                // the RGB cube: at least one channel is then 0 or 255, the two byte values for
                // which % 255 gives 0. A shortfall inside the cube would mean the solver stopped
                // too early.
                if (hct.chroma() < chroma - 2.5) {
                    const Argb argb = hct.toArgb();
                    const bool onBoundary =
                        redFromArgb(argb) % 255 == 0 || greenFromArgb(argb) % 255 == 0 || blueFromArgb(argb) % 255 == 0;
                    EXPECT_TRUE(onBoundary) << hex(argb);
                }
                EXPECT_LE(std::abs(hct.tone() - tone), 0.5);
            }
        }
    }
}

TEST(Hct, InOtherViewingConditions)
{
    struct Case {
        Argb argb;
        Argb onBlack;
        Argb onWhite;
    };
    const Case cases[] = {
        {0xFFFF0000, 0xFF9F5C51, 0xFFFF5D48}, {0xFF00FF00, 0xFFACD69D, 0xFF8EFF77},
        {0xFF0000FF, 0xFF343654, 0xFF3F49FF}, {0xFF777777, 0xFF605F5F, 0xFF8E8E8E},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFF000000, 0xFF000000, 0xFF000000},
    };
    // The last argument is the L* of the background, 0 for black and 100 for white. The grey
    // 0x777777 becomes 0x605F5F for the first and 0x8E8E8E for the second, while pure white and
    // pure black must stay as they are.
    const auto black = ViewingConditions::make(whitePointD65(), -1.0, 0.0);
    const auto white = ViewingConditions::make(whitePointD65(), -1.0, 100.0);
    for (const auto &c : cases) {
        const Hct hct = Hct::fromArgb(c.argb);
        EXPECT_ARGB(hct.inViewingConditions(black).toArgb(), c.onBlack);
        EXPECT_ARGB(hct.inViewingConditions(white).toArgb(), c.onWhite);
    }
}

TEST(ColorUtils, ToneAndLuminance)
{
    // Each pair is checked in both directions. L* 8 is where the linear part of the curve meets
    // the cubic one, Y = 100 * ((L* + 16) / 116)^3: (24 / 116)^3 gives 0.8856, and so does 8 /
    // 903.3.
    const std::map<double, double> yOfLstar = {
        {8, 0.8856451},   {10, 1.1260199},  {20, 2.9890524},  {30, 6.2359055},  {40, 11.2509737}, {50, 18.4186518},
        {60, 28.1233342}, {70, 40.7494157}, {80, 56.6812907}, {90, 76.3033539}, {95, 87.6183294}, {99, 97.4360239},
    };
    for (const auto &[lstar, y] : yOfLstar) {
        EXPECT_NEAR(yFromLstar(lstar), y, 1e-5) << lstar;
        EXPECT_NEAR(lstarFromY(y), lstar, 1e-5) << y;
    }
    const std::map<double, double> lstarOfY = {
        {1, 8.9914424}, {10, 37.8424304}, {20, 51.8372115}, {50, 76.0692610}, {90, 95.9967686},
    };
    for (const auto &[y, lstar] : lstarOfY) {
        EXPECT_NEAR(lstarFromY(y), lstar, 1e-5) << y;
    }
    EXPECT_ARGB(argbFromRgb(50, 150, 250), 0xFF3296FA);
    const Vec3 red = xyzFromArgb(0xFFFF0000);
    // XYZ is scaled so that white has Y = 100; red alone contributes 21.26 of it.
    EXPECT_NEAR(red[0], 41.23, 0.01);
    EXPECT_NEAR(red[1], 21.26, 0.01);
    EXPECT_NEAR(red[2], 1.93, 0.01);
}

namespace {

// Tones that a table leaves out are not checked. The tone is added to the message because a
// failure is reported at the line in this function, whichever palette it came from.
void expectTones(const TonalPalette &palette, const std::map<int, Argb> &expected)
{
    for (const auto &[tone, argb] : expected) {
        EXPECT_ARGB(palette.tone(tone), argb) << "tone " << tone;
    }
}

} // namespace

TEST(TonalPalette, ReferenceTones)
{
    const Hct blue = Hct::fromArgb(0xFF0000FF);
    expectTones(TonalPalette::fromHueAndChroma(blue.hue(), blue.chroma()),
                {{0, 0xFF000000},
                 {3, 0xFF00003C},
                 {10, 0xFF00006E},
                 {20, 0xFF0001AC},
                 {30, 0xFF0000EF},
                 {40, 0xFF343DFF},
                 {50, 0xFF5A64FF},
                 {60, 0xFF7C84FF},
                 {70, 0xFF9DA3FF},
                 {80, 0xFFBEC2FF},
                 {90, 0xFFE0E0FF},
                 {95, 0xFFF1EFFF},
                 {99, 0xFFFFFBFF},
                 {100, 0xFFFFFFFF}});
    expectTones(TonalPalette::fromHueAndChroma(blue.hue(), 16.0),
                {{0, 0xFF000000},
                 {10, 0xFF191A2C},
                 {20, 0xFF2E2F42},
                 {30, 0xFF444559},
                 {40, 0xFF5C5D72},
                 {50, 0xFF75758B},
                 {60, 0xFF8F8FA6},
                 {70, 0xFFA9A9C1},
                 {80, 0xFFC5C4DD},
                 {90, 0xFFE1E0F9},
                 {95, 0xFFF1EFFF},
                 {100, 0xFFFFFFFF}});
    // From tone 80 up, sRGB holds no more than about chroma 36 at this hue, so these entries equal
    // those of the full-chroma palette above: tone 80 is 0xFFBEC2FF in both, while tone 70 still
    // differs.
    expectTones(TonalPalette::fromHueAndChroma(blue.hue(), 36.0),
                {{10, 0xFF11144B},
                 {20, 0xFF272B60},
                 {30, 0xFF3E4278},
                 {40, 0xFF555992},
                 {50, 0xFF6E72AD},
                 {60, 0xFF888CC8},
                 {70, 0xFFA3A6E4},
                 {80, 0xFFBEC2FF},
                 {90, 0xFFE0E0FF},
                 {95, 0xFFF1EFFF},
                 {98, 0xFFFBF8FF},
                 {99, 0xFFFFFBFF}});
    // Just the hue of 0xFF6750A4 is used. Its own chroma, about 47.9, gives way to 36, so tone 40
    // is the duller 0xFF65558F although the source colour has nearly that tone.
    expectTones(TonalPalette::fromHueAndChroma(Hct::fromArgb(0xFF6750A4).hue(), 36.0),
                {{10, 0xFF201047},
                 {20, 0xFF36275D},
                 {30, 0xFF4D3D75},
                 {40, 0xFF65558F},
                 {50, 0xFF7E6EA9},
                 {60, 0xFF9887C5},
                 {70, 0xFFB3A2E1},
                 {80, 0xFFCFBDFE},
                 {90, 0xFFE9DDFF},
                 {95, 0xFFF6EEFF},
                 {98, 0xFFFDF7FF},
                 {99, 0xFFFFFBFF}});
}

TEST(TonalPalette, KeyColour)
{
    const Hct reachable = TonalPalette::fromHueAndChroma(50.0, 60.0).keyColor();
    EXPECT_NEAR(reachable.hue(), 50.0, 10.0);
    EXPECT_NEAR(reachable.chroma(), 60.0, 0.5);
    EXPECT_GT(reachable.tone(), 0.0);
    EXPECT_LT(reachable.tone(), 100.0);

    // No tone of hue 149 reaches chroma 200; the key colour sits near the peak (89.6 at tone 87.9).
    EXPECT_GT(TonalPalette::fromHueAndChroma(149.0, 200.0).keyColor().chroma(), 89.0);

    // Chroma 3 is within reach at the middle tone, so the key colour has no reason to move away
    // from tone 50.
    const Hct lowChroma = TonalPalette::fromHueAndChroma(50.0, 3.0).keyColor();
    EXPECT_NEAR(lowChroma.tone(), 50.0, 0.5);
    EXPECT_NEAR(lowChroma.chroma(), 3.0, 0.5);

    const DynamicScheme scheme = DynamicScheme::tonalSpot(0xFF0000FF, false);
    // The key colours tie in with the tables above. The secondary one, 0xFF75758B, is tone 50 of
    // the chroma 16 palette, and the primary one is a single step of blue away from tone 50 of the
    // chroma 36 palette, 0xFF6E72AD.
    EXPECT_ARGB(roles::primaryPaletteKeyColor().getArgb(scheme), 0xFF6E72AC);
    EXPECT_ARGB(roles::secondaryPaletteKeyColor().getArgb(scheme), 0xFF75758B);
    EXPECT_ARGB(roles::tertiaryPaletteKeyColor().getArgb(scheme), 0xFF936B84);
    EXPECT_ARGB(roles::neutralPaletteKeyColor().getArgb(scheme), 0xFF77767D);
    EXPECT_ARGB(roles::neutralVariantPaletteKeyColor().getArgb(scheme), 0xFF777680);
}
