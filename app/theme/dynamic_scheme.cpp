/*
 * Derives a full set of interface colours from one seed colour. tonalSpot() makes the palettes;
 * the functions in roles describe each colour by a palette, a starting tone and, where needed,
 * backgrounds, a contrast curve and a partner. getTone() resolves such a description against a
 * scheme, calling itself for the backgrounds, and getArgb() turns the result into a colour. Roles
 * are built anew on each call and refer to one another through functions, so partners can name
 * each other without endless construction. fromDynamicScheme() gathers the finished colours.
 */
#include "theme/dynamic_scheme.h"

#include <algorithm>
#include <cmath>

namespace m3 {

// Of the seed, only the hue shapes the palettes: the chromas are fixed, so a dull and a vivid seed
// of equal hue give the same ones. The tertiary hue is turned by 60 degrees and wrapped, so 330
// becomes 30, and the error palette does not depend on the seed at all. Dark mode and contrast
// level are merely stored here and take effect when tones are resolved.
DynamicScheme DynamicScheme::tonalSpot(Argb seed, bool isDark, double contrastLevel)
{
    const Hct source = Hct::fromArgb(seed);
    const double hue = source.hue();
    return DynamicScheme{
        .sourceColorHct = source,
        .isDark = isDark,
        .contrastLevel = contrastLevel,
        .primaryPalette = TonalPalette::fromHueAndChroma(hue, 36.0),
        .secondaryPalette = TonalPalette::fromHueAndChroma(hue, 16.0),
        .tertiaryPalette = TonalPalette::fromHueAndChroma(sanitizeDegrees(hue + 60.0), 24.0),
        .neutralPalette = TonalPalette::fromHueAndChroma(hue, 6.0),
        .neutralVariantPalette = TonalPalette::fromHueAndChroma(hue, 8.0),
        .errorPalette = TonalPalette::fromHueAndChroma(25.0, 84.0),
    };
}

namespace {

bool tonePrefersLightForeground(double tone)
{
    // Rounding comes first, so 59.4 counts as dark enough for light text and 59.5 does not.
    return std::round(tone) < 60.0;
}

} // namespace

double DynamicColor::foregroundTone(double backgroundTone, double ratio)
{
    // Both candidates are real tones, as the Unsafe variants fall back to 100 and 0. The fallback
    // may miss the ratio, so the contrast actually reached is measured again below.
    const double lighter = lighterToneUnsafe(backgroundTone, ratio);
    const double darker = darkerToneUnsafe(backgroundTone, ratio);
    const double lighterRatio = ratioOfTones(lighter, backgroundTone);
    const double darkerRatio = ratioOfTones(darker, backgroundTone);
    if (tonePrefersLightForeground(backgroundTone)) {
        // When neither side reaches the ratio and they are about as good, light text still reads better
        // on a dark-ish background.
        const bool negligibleDifference =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        // The light side wins if it reaches the ratio or does at least as well. Background 50 with
        // ratio 4.5 goes dark: white reaches about 4.48, while tone 1.4 reaches about 4.54 and so
        // meets the ratio.
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighter : darker;
    }
    // On light backgrounds the preference is reversed, and a tie goes to the darker tone.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

double DynamicColor::getTone(const DynamicScheme &scheme) const
{
    // Below level 0 a starting tone usually exceeds the reduced ratio already. Keeping it would
    // leave the contrast as it was, so the tone is recomputed from the ratio in both branches
    // below.
    const bool decreasingContrast = scheme.contrastLevel < 0;

    // Partners are resolved together. Each of the two roles runs this whole calculation and
    // returns its own half, so both must describe the same pair or their tones would not fit each
    // other.
    if (toneDeltaPair) {
        const ToneDeltaPair pair = toneDeltaPair(scheme);
        const DynamicColor roleA = pair.roleA();
        const DynamicColor roleB = pair.roleB();
        const double delta = pair.delta;
        // This role's background serves for both partners, so they need to share it; accent()
        // gives both highestSurface. The recursion ends at the surfaces, which have no background
        // of their own.
        const double bgTone = background(scheme).getTone(scheme);

        // Nearer means closer in tone to the surface. With polarity lighter, role A is the nearer
        // one on a light theme, and on a dark theme role B takes that place.
        const bool aIsNearer = pair.polarity == TonePolarity::nearer
            || (pair.polarity == TonePolarity::lighter && !scheme.isDark)
            || (pair.polarity == TonePolarity::darker && scheme.isDark);
        const DynamicColor &nearer = aIsNearer ? roleA : roleB;
        const DynamicColor &farther = aIsNearer ? roleB : roleA;
        // Roles are compared by name because each call builds new objects. Two partners with the
        // same name would both get the nearer tone.
        const bool amNearer = name == nearer.name;
        // The farther role moves away from the surface: towards lighter tones on a dark theme,
        // towards darker ones on a light theme.
        const double expansionDir = scheme.isDark ? 1.0 : -1.0;

        // Both partners must carry a contrast curve, since it is read without a test.
        const double nContrast = nearer.contrastCurve->get(scheme.contrastLevel);
        const double fContrast = farther.contrastCurve->get(scheme.contrastLevel);

        const double nInitialTone = nearer.tone(scheme);
        // A starting tone that already has enough contrast is kept, so tones move only when the
        // level demands it.
        double nTone =
            ratioOfTones(bgTone, nInitialTone) >= nContrast ? nInitialTone : foregroundTone(bgTone, nContrast);
        const double fInitialTone = farther.tone(scheme);
        double fTone =
            ratioOfTones(bgTone, fInitialTone) >= fContrast ? fInitialTone : foregroundTone(bgTone, fContrast);
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }

        // The gap is measured in the direction of expansion, so partners in the wrong order count
        // as too close. On a dark theme with delta 10 and the nearer tone at 95, the farther one
        // stops at 100 and the nearer one then drops to 90.
        if ((fTone - nTone) * expansionDir < delta) {
            // Push the farther role away first; if it hits the end of the scale, pull the nearer one back.
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta) {
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
            }
        }

        // Tones 50..59 give too little contrast against both black and white text: the nearer role moves out
        // of the band (taking the farther one along), unless only the farther one is in it and may move alone.
        const bool nearerInBand = 50.0 <= nTone && nTone < 60.0;
        const bool fartherInBand = 50.0 <= fTone && fTone < 60.0;
        if (nearerInBand || (fartherInBand && pair.stayTogether)) {
            if (expansionDir > 0) {
                nTone = 60.0;
                // Takes the farther role along only as far as the gap requires: 55 and 65 become
                // 60 and 70, while 55 and 80 become 60 and 80.
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49.0;
                // The light theme mirrors this: 55 and 45 become 49 and 39.
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else if (fartherInBand) {
            // The farther role leaves the band in its own direction, so the gap to its partner
            // only grows.
            fTone = expansionDir > 0 ? 60.0 : 49.0;
        }
        return amNearer ? nTone : fTone;
    }

    double answer = tone(scheme);
    // Without a background there is nothing to measure against, so surfaces and other plain roles
    // keep their starting tone.
    if (!background) {
        return answer;
    }
    const double bgTone = background(scheme).getTone(scheme);
    // A role with a background must have a contrast curve too; foreground() sets both.
    const double desiredRatio = contrastCurve->get(scheme.contrastLevel);
    if (ratioOfTones(bgTone, answer) < desiredRatio) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    if (decreasingContrast) {
        answer = foregroundTone(bgTone, desiredRatio);
    }
    if (isBackground && 50.0 <= answer && answer < 60.0) {
        // 49 is tried first and 60 is taken if it falls short, without testing the ratio for 60.
        answer = ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;
    }
    if (!secondBackground) {
        return answer;
    }

    // Text on two backgrounds (e.g. a fixed colour and its dim variant) must meet the ratio on both.
    const double bgTone1 = bgTone;
    const double bgTone2 = secondBackground(scheme).getTone(scheme);
    // A tone lighter than the upper background by the ratio has even more contrast with the lower
    // one, and the reverse holds for a darker tone. One search on each side therefore covers both
    // backgrounds.
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    if (ratioOfTones(upper, answer) >= desiredRatio && ratioOfTones(lower, answer) >= desiredRatio) {
        return answer;
    }
    // The plain searches are used here, not the Unsafe ones, because -1 has to show which side is
    // out of reach.
    const double lightOption = lighterTone(upper, desiredRatio);
    const double darkOption = darkerTone(lower, desiredRatio);
    int available = 0;
    if (lightOption != -1.0) {
        ++available;
    }
    if (darkOption != -1.0) {
        ++available;
    }
    // If either background calls for light text, the light side is taken even when only the dark
    // one reaches the ratio; white is then the fallback.
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
        return lightOption < 0 ? 100.0 : lightOption;
    }
    if (available == 1) {
        return lightOption != -1.0 ? lightOption : darkOption;
    }
    // Here both sides work or neither does. Dark is preferred, and black is used when nothing
    // reaches the ratio.
    return darkOption < 0 ? 0.0 : darkOption;
}

Argb DynamicColor::getArgb(const DynamicScheme &scheme) const
{
    // Solved straight to a colour: an Hct object would convert it back to CAM16 for nothing.
    const TonalPalette &tonal = palette(scheme);
    // Contrast adjustments act through the tone alone; the requested hue and chroma remain those
    // of the palette.
    return solveHctToArgb(tonal.hue(), tonal.chroma(), getTone(scheme));
}

namespace roles {

namespace {

// This and the accessors below return a reference into the scheme, valid only while the scheme
// lives.
const TonalPalette &primaryOf(const DynamicScheme &s)
{
    return s.primaryPalette;
}
const TonalPalette &secondaryOf(const DynamicScheme &s)
{
    return s.secondaryPalette;
}
const TonalPalette &tertiaryOf(const DynamicScheme &s)
{
    return s.tertiaryPalette;
}
const TonalPalette &neutralOf(const DynamicScheme &s)
{
    return s.neutralPalette;
}
const TonalPalette &neutralVariantOf(const DynamicScheme &s)
{
    return s.neutralVariantPalette;
}
const TonalPalette &errorOf(const DynamicScheme &s)
{
    return s.errorPalette;
}

// The two tones are stored in the returned function, and the choice between them waits until a
// scheme is passed in.
DynamicColor::ToneOf tones(double light, double dark)
{
    return [light, dark](const DynamicScheme &s) { return s.isDark ? dark : light; };
}

// Here the curves hold tones, not ratios, so a surface can shift with the contrast level: {87, 87,
// 80, 75} gives 83.5 at level 0.25.
DynamicColor::ToneOf curveTones(ContrastCurve light, ContrastCurve dark)
{
    return [light, dark](const DynamicScheme &s) { return (s.isDark ? dark : light).get(s.contrastLevel); };
}

// Stores the function and builds the role when asked, ignoring the scheme. Passing a finished role
// instead would build its background at once.
DynamicColor::ColorOf is(DynamicColor (*role)())
{
    return [role](const DynamicScheme &) { return role(); };
}

// The surface that is hardest to contrast with: the darkest of the surface tones on a light theme
// (87 against 90 to 100 at level 0) and the lightest on a dark one (24 against 4 to 22). Content
// that has enough contrast here has at least as much on the others.
DynamicColor highestSurface(const DynamicScheme &s)
{
    return s.isDark ? surfaceBright() : surfaceDim();
}

// Leaves background, curve and partner unset, which makes getTone() return the starting tone
// unchanged.
DynamicColor plain(std::string name, DynamicColor::PaletteOf palette, DynamicColor::ToneOf tone,
                   bool isBackground = false)
{
    DynamicColor color;
    color.name = std::move(name);
    color.palette = std::move(palette);
    color.tone = std::move(tone);
    color.isBackground = isBackground;
    return color;
}

// Background and curve are set together because getTone() reads the curve whenever a background
// exists.
DynamicColor foreground(std::string name, DynamicColor::PaletteOf palette, DynamicColor::ToneOf tone,
                        DynamicColor::ColorOf background, ContrastCurve curve)
{
    DynamicColor color = plain(std::move(name), std::move(palette), std::move(tone));
    color.background = std::move(background);
    color.contrastCurve = curve;
    return color;
}

// An accent role (primary, its container, ...) that is a background for text and keeps a tone
// distance to its partner.
DynamicColor accent(std::string name, DynamicColor::PaletteOf palette, DynamicColor::ToneOf tone, ContrastCurve curve,
                    DynamicColor (*roleA)(), DynamicColor (*roleB)(), TonePolarity polarity, bool stayTogether)
{
    DynamicColor color = foreground(std::move(name), std::move(palette), std::move(tone), highestSurface, curve);
    color.isBackground = true;
    // Only the function pointers are captured. Building the partners here would never end, since
    // primary() and primaryContainer() each name both roles.
    color.toneDeltaPair = [roleA, roleB, polarity, stayTogether](const DynamicScheme &) {
        return ToneDeltaPair{roleA, roleB, 10.0, polarity, stayTogether};
    };
    return color;
}

// Ratio 21 is reached only by black against white, so at level 1 most text simply gets the
// strongest tone foregroundTone() can find.
constexpr ContrastCurve textCurve{4.5, 7.0, 11.0, 21.0};
constexpr ContrastCurve accentCurve{3.0, 4.5, 7.0, 7.0};
// A ratio of 1 is met by any two tones, so at level 0 containers keep their starting tones unless
// the partner gap or the 50..59 band moves them.
constexpr ContrastCurve containerCurve{1.0, 1.0, 3.0, 4.5};
constexpr ContrastCurve onContainerCurve{3.0, 4.5, 7.0, 11.0};

// The text has one starting tone for light and dark themes, as the fixed backgrounds do. The dim
// variant is the main background, and the second one makes getTone() check the brighter variant
// too.
DynamicColor onFixed(std::string name, DynamicColor::PaletteOf palette, double tone, DynamicColor (*fixedDim)(),
                     DynamicColor (*fixed)(), ContrastCurve curve)
{
    DynamicColor color = foreground(std::move(name), std::move(palette), tones(tone, tone), is(fixedDim), curve);
    color.secondBackground = is(fixed);
    return color;
}

// The tone comes from the palette's key colour, so these roles ignore dark mode and contrast
// level.
DynamicColor::ToneOf keyTone(DynamicColor::PaletteOf palette)
{
    return [palette](const DynamicScheme &s) { return palette(s).keyColor().tone(); };
}

} // namespace

DynamicColor primaryPaletteKeyColor()
{
    return plain("primary_palette_key_color", primaryOf, keyTone(primaryOf));
}
DynamicColor secondaryPaletteKeyColor()
{
    return plain("secondary_palette_key_color", secondaryOf, keyTone(secondaryOf));
}
DynamicColor tertiaryPaletteKeyColor()
{
    return plain("tertiary_palette_key_color", tertiaryOf, keyTone(tertiaryOf));
}
DynamicColor neutralPaletteKeyColor()
{
    return plain("neutral_palette_key_color", neutralOf, keyTone(neutralOf));
}
DynamicColor neutralVariantPaletteKeyColor()
{
    return plain("neutral_variant_palette_key_color", neutralVariantOf, keyTone(neutralVariantOf));
}

DynamicColor background()
{
    return plain("background", neutralOf, tones(98, 6), true);
}
// Measured against background() itself, not against highestSurface as onSurface() is.
DynamicColor onBackground()
{
    return foreground("on_background", neutralOf, tones(10, 90), is(background), {3.0, 3.0, 4.5, 7.0});
}
DynamicColor surface()
{
    return plain("surface", neutralOf, tones(98, 6), true);
}
// More contrast darkens this surface on light themes only, while surfaceBright() changes on dark
// themes only. Each is the reference for text in the theme where it moves, so a change here also
// shifts the tones of roles placed on highestSurface.
DynamicColor surfaceDim()
{
    return plain("surface_dim", neutralOf, curveTones({87, 87, 80, 75}, {6, 6, 6, 6}), true);
}
DynamicColor surfaceBright()
{
    return plain("surface_bright", neutralOf, curveTones({98, 98, 98, 98}, {24, 24, 29, 34}), true);
}
// Unlike the other containers, this one moves away from the middle on dark themes, from 4 down to
// 0, as contrast rises.
DynamicColor surfaceContainerLowest()
{
    return plain("surface_container_lowest", neutralOf, curveTones({100, 100, 100, 100}, {4, 4, 2, 0}), true);
}
// From here to surfaceContainerHighest() the tones run in steps, 96, 94, 92, 90 light and 10, 12,
// 17, 22 dark at level 0. Keep that order at every level when changing a curve.
DynamicColor surfaceContainerLow()
{
    return plain("surface_container_low", neutralOf, curveTones({96, 96, 96, 95}, {10, 10, 11, 12}), true);
}
DynamicColor surfaceContainer()
{
    return plain("surface_container", neutralOf, curveTones({94, 94, 92, 90}, {12, 12, 16, 20}), true);
}
DynamicColor surfaceContainerHigh()
{
    return plain("surface_container_high", neutralOf, curveTones({92, 92, 88, 85}, {17, 17, 21, 25}), true);
}
DynamicColor surfaceContainerHighest()
{
    return plain("surface_container_highest", neutralOf, curveTones({90, 90, 84, 80}, {22, 22, 26, 30}), true);
}
DynamicColor onSurface()
{
    return foreground("on_surface", neutralOf, tones(10, 90), highestSurface, textCurve);
}
DynamicColor surfaceVariant()
{
    return plain("surface_variant", neutralVariantOf, tones(90, 30), true);
}
// At level 0 both starting tones pass the ratio of 4.5: 30 on 87 reaches about 6.7, and 80 on 24
// about 6.8.
DynamicColor onSurfaceVariant()
{
    return foreground("on_surface_variant", neutralVariantOf, tones(30, 80), highestSurface, onContainerCurve);
}
// Its tones run against the theme, dark on light and light on dark, so content on it must use this
// role as background, not highestSurface.
DynamicColor inverseSurface()
{
    return plain("inverse_surface", neutralOf, tones(20, 90));
}
DynamicColor inverseOnSurface()
{
    return foreground("inverse_on_surface", neutralOf, tones(95, 20), is(inverseSurface), textCurve);
}
// Light tone 50 on 87 reaches about 3.2 and stays at level 0. At level 0.5 the surface is 80 and
// the ratio 4.5, which pushes the outline down to about 35.
DynamicColor outline()
{
    return foreground("outline", neutralVariantOf, tones(50, 60), highestSurface, {1.5, 3.0, 4.5, 7.0});
}
DynamicColor outlineVariant()
{
    return foreground("outline_variant", neutralVariantOf, tones(80, 30), highestSurface, containerCurve);
}
DynamicColor shadow()
{
    return plain("shadow", neutralOf, tones(0, 0));
}
DynamicColor scrim()
{
    return plain("scrim", neutralOf, tones(0, 0));
}
// Starts from the same tones as primary() but has no curve, so it stays put when primary moves
// with the contrast level.
DynamicColor surfaceTint()
{
    return plain("surface_tint", primaryOf, tones(40, 80), true);
}

// The container is role A and so the nearer one, and primary is pushed outwards if the two come
// too close. At level 0 on a light theme, 40 on 87 reaches about 4.6 against the 4.5 required, so
// lowering the surface or raising this tone would soon make primary move.
DynamicColor primary()
{
    return accent("primary", primaryOf, tones(40, 80), accentCurve, primaryContainer, primary, TonePolarity::nearer,
                  false);
}
// Measured against the resolved tone of primary. White on tone 40 reaches only about 6.5 of the 7
// asked for, but no other tone does better, so it stays at 100.
DynamicColor onPrimary()
{
    return foreground("on_primary", primaryOf, tones(100, 20), is(primary), textCurve);
}
// Lists the pair in the same order and with the same polarity as primary(); a mismatch would let
// the two roles resolve to different pairs.
DynamicColor primaryContainer()
{
    return accent("primary_container", primaryOf, tones(90, 30), containerCurve, primaryContainer, primary,
                  TonePolarity::nearer, false);
}
DynamicColor onPrimaryContainer()
{
    return foreground("on_primary_container", primaryOf, tones(30, 90), is(primaryContainer), onContainerCurve);
}
// Sits on the inverse surface, hence the light and dark tones of primary are swapped.
DynamicColor inversePrimary()
{
    return foreground("inverse_primary", primaryOf, tones(80, 40), is(inverseSurface), accentCurve);
}

// The secondary, tertiary and error groups repeat the tones, curves and pairing of the primary one
// and differ in palette only, so a change of rule belongs in all four.
DynamicColor secondary()
{
    return accent("secondary", secondaryOf, tones(40, 80), accentCurve, secondaryContainer, secondary,
                  TonePolarity::nearer, false);
}
DynamicColor onSecondary()
{
    return foreground("on_secondary", secondaryOf, tones(100, 20), is(secondary), textCurve);
}
DynamicColor secondaryContainer()
{
    return accent("secondary_container", secondaryOf, tones(90, 30), containerCurve, secondaryContainer, secondary,
                  TonePolarity::nearer, false);
}
DynamicColor onSecondaryContainer()
{
    return foreground("on_secondary_container", secondaryOf, tones(30, 90), is(secondaryContainer), onContainerCurve);
}

DynamicColor tertiary()
{
    return accent("tertiary", tertiaryOf, tones(40, 80), accentCurve, tertiaryContainer, tertiary, TonePolarity::nearer,
                  false);
}
DynamicColor onTertiary()
{
    return foreground("on_tertiary", tertiaryOf, tones(100, 20), is(tertiary), textCurve);
}
DynamicColor tertiaryContainer()
{
    return accent("tertiary_container", tertiaryOf, tones(90, 30), containerCurve, tertiaryContainer, tertiary,
                  TonePolarity::nearer, false);
}
DynamicColor onTertiaryContainer()
{
    return foreground("on_tertiary_container", tertiaryOf, tones(30, 90), is(tertiaryContainer), onContainerCurve);
}

DynamicColor error()
{
    return accent("error", errorOf, tones(40, 80), accentCurve, errorContainer, error, TonePolarity::nearer, false);
}
DynamicColor onError()
{
    return foreground("on_error", errorOf, tones(100, 20), is(error), textCurve);
}
DynamicColor errorContainer()
{
    return accent("error_container", errorOf, tones(90, 30), containerCurve, errorContainer, error,
                  TonePolarity::nearer, false);
}
DynamicColor onErrorContainer()
{
    return foreground("on_error_container", errorOf, tones(30, 90), is(errorContainer), onContainerCurve);
}

// Starts from the same tone in both themes. Role A is the lighter one, so this role is the nearer
// on light themes and its dim partner on dark themes. At level 0 the tones 90 and 80 are exactly
// the gap of 10 apart and both stay.
DynamicColor primaryFixed()
{
    return accent("primary_fixed", primaryOf, tones(90, 90), containerCurve, primaryFixed, primaryFixedDim,
                  TonePolarity::lighter, true);
}
// As the pair stays together, either role entering the 50..59 band moves both.
DynamicColor primaryFixedDim()
{
    return accent("primary_fixed_dim", primaryOf, tones(80, 80), containerCurve, primaryFixed, primaryFixedDim,
                  TonePolarity::lighter, true);
}
// At level 0 tone 10 has a contrast of about 10 with the dim background at 80, above the 7
// required, and more with the one at 90.
DynamicColor onPrimaryFixed()
{
    return onFixed("on_primary_fixed", primaryOf, 10, primaryFixedDim, primaryFixed, textCurve);
}
// Softer text: starting tone 30 reaches about 5.5 on the dim background, which is enough for this
// curve's 4.5 at level 0.
DynamicColor onPrimaryFixedVariant()
{
    return onFixed("on_primary_fixed_variant", primaryOf, 30, primaryFixedDim, primaryFixed, onContainerCurve);
}

DynamicColor secondaryFixed()
{
    return accent("secondary_fixed", secondaryOf, tones(90, 90), containerCurve, secondaryFixed, secondaryFixedDim,
                  TonePolarity::lighter, true);
}
DynamicColor secondaryFixedDim()
{
    return accent("secondary_fixed_dim", secondaryOf, tones(80, 80), containerCurve, secondaryFixed, secondaryFixedDim,
                  TonePolarity::lighter, true);
}
DynamicColor onSecondaryFixed()
{
    return onFixed("on_secondary_fixed", secondaryOf, 10, secondaryFixedDim, secondaryFixed, textCurve);
}
DynamicColor onSecondaryFixedVariant()
{
    return onFixed("on_secondary_fixed_variant", secondaryOf, 30, secondaryFixedDim, secondaryFixed, onContainerCurve);
}

DynamicColor tertiaryFixed()
{
    return accent("tertiary_fixed", tertiaryOf, tones(90, 90), containerCurve, tertiaryFixed, tertiaryFixedDim,
                  TonePolarity::lighter, true);
}
DynamicColor tertiaryFixedDim()
{
    return accent("tertiary_fixed_dim", tertiaryOf, tones(80, 80), containerCurve, tertiaryFixed, tertiaryFixedDim,
                  TonePolarity::lighter, true);
}
DynamicColor onTertiaryFixed()
{
    return onFixed("on_tertiary_fixed", tertiaryOf, 10, tertiaryFixedDim, tertiaryFixed, textCurve);
}
DynamicColor onTertiaryFixedVariant()
{
    return onFixed("on_tertiary_fixed_variant", tertiaryOf, 30, tertiaryFixedDim, tertiaryFixed, onContainerCurve);
}

} // namespace roles

// Each role is resolved from the scheme alone and never from a colour already stored here, so the
// order of the assignments does not matter. Backgrounds and pairs are worked out again for every
// role that needs them. The palette key colours are not part of the result.
ColorScheme ColorScheme::fromDynamicScheme(const DynamicScheme &s)
{
    ColorScheme c;
    c.isDark = s.isDark;
    c.primary = roles::primary().getArgb(s);
    c.onPrimary = roles::onPrimary().getArgb(s);
    c.primaryContainer = roles::primaryContainer().getArgb(s);
    c.onPrimaryContainer = roles::onPrimaryContainer().getArgb(s);
    c.inversePrimary = roles::inversePrimary().getArgb(s);
    c.secondary = roles::secondary().getArgb(s);
    c.onSecondary = roles::onSecondary().getArgb(s);
    c.secondaryContainer = roles::secondaryContainer().getArgb(s);
    c.onSecondaryContainer = roles::onSecondaryContainer().getArgb(s);
    c.tertiary = roles::tertiary().getArgb(s);
    c.onTertiary = roles::onTertiary().getArgb(s);
    c.tertiaryContainer = roles::tertiaryContainer().getArgb(s);
    c.onTertiaryContainer = roles::onTertiaryContainer().getArgb(s);
    c.error = roles::error().getArgb(s);
    c.onError = roles::onError().getArgb(s);
    c.errorContainer = roles::errorContainer().getArgb(s);
    c.onErrorContainer = roles::onErrorContainer().getArgb(s);
    c.primaryFixed = roles::primaryFixed().getArgb(s);
    c.primaryFixedDim = roles::primaryFixedDim().getArgb(s);
    c.onPrimaryFixed = roles::onPrimaryFixed().getArgb(s);
    c.onPrimaryFixedVariant = roles::onPrimaryFixedVariant().getArgb(s);
    c.secondaryFixed = roles::secondaryFixed().getArgb(s);
    c.secondaryFixedDim = roles::secondaryFixedDim().getArgb(s);
    c.onSecondaryFixed = roles::onSecondaryFixed().getArgb(s);
    c.onSecondaryFixedVariant = roles::onSecondaryFixedVariant().getArgb(s);
    c.tertiaryFixed = roles::tertiaryFixed().getArgb(s);
    c.tertiaryFixedDim = roles::tertiaryFixedDim().getArgb(s);
    c.onTertiaryFixed = roles::onTertiaryFixed().getArgb(s);
    c.onTertiaryFixedVariant = roles::onTertiaryFixedVariant().getArgb(s);
    c.background = roles::background().getArgb(s);
    c.onBackground = roles::onBackground().getArgb(s);
    c.surface = roles::surface().getArgb(s);
    c.onSurface = roles::onSurface().getArgb(s);
    c.surfaceVariant = roles::surfaceVariant().getArgb(s);
    c.onSurfaceVariant = roles::onSurfaceVariant().getArgb(s);
    c.surfaceDim = roles::surfaceDim().getArgb(s);
    c.surfaceBright = roles::surfaceBright().getArgb(s);
    c.surfaceContainerLowest = roles::surfaceContainerLowest().getArgb(s);
    c.surfaceContainerLow = roles::surfaceContainerLow().getArgb(s);
    c.surfaceContainer = roles::surfaceContainer().getArgb(s);
    c.surfaceContainerHigh = roles::surfaceContainerHigh().getArgb(s);
    c.surfaceContainerHighest = roles::surfaceContainerHighest().getArgb(s);
    c.inverseSurface = roles::inverseSurface().getArgb(s);
    c.inverseOnSurface = roles::inverseOnSurface().getArgb(s);
    c.outline = roles::outline().getArgb(s);
    c.outlineVariant = roles::outlineVariant().getArgb(s);
    c.shadow = roles::shadow().getArgb(s);
    c.scrim = roles::scrim().getArgb(s);
    c.surfaceTint = roles::surfaceTint().getArgb(s);
    return c;
}

} // namespace m3
