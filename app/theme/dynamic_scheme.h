#pragma once

#include "theme/contrast.h"
#include "theme/tonal_palette.h"

#include <functional>
#include <optional>
#include <string>

namespace m3 {

// The palettes and settings from which every colour role is derived: the tonal-spot variant, the
// default scheme of the Material 3 colour system (2021 roles, with the 2024 on-container tones).
struct DynamicScheme {
    Hct sourceColorHct;
    bool isDark;
    double contrastLevel;
    TonalPalette primaryPalette;
    TonalPalette secondaryPalette;
    TonalPalette tertiaryPalette;
    TonalPalette neutralPalette;
    TonalPalette neutralVariantPalette;
    TonalPalette errorPalette;

    static DynamicScheme tonalSpot(Argb seed, bool isDark, double contrastLevel = 0.0);
};

enum class TonePolarity { darker, lighter, nearer, farther };

class DynamicColor;

// Two roles that keep a minimum tone distance, e.g. a container and the colour drawn on top of it.
struct ToneDeltaPair {
    std::function<DynamicColor()> roleA;
    std::function<DynamicColor()> roleB;
    double delta;
    TonePolarity polarity;
    bool stayTogether;
};

// One colour role: a palette, a nominal tone, and the contrast it must keep against its background.
class DynamicColor {
public:
    using PaletteOf = std::function<const TonalPalette &(const DynamicScheme &)>;
    using ToneOf = std::function<double(const DynamicScheme &)>;
    using ColorOf = std::function<DynamicColor(const DynamicScheme &)>;

    std::string name;
    PaletteOf palette;
    ToneOf tone;
    bool isBackground = false;
    ColorOf background;
    ColorOf secondBackground;
    std::optional<ContrastCurve> contrastCurve;
    std::function<ToneDeltaPair(const DynamicScheme &)> toneDeltaPair;

    // The tone after the contrast requirements are met, and the colour at that tone.
    double getTone(const DynamicScheme &scheme) const;
    Argb getArgb(const DynamicScheme &scheme) const;

    // The tone reaching `ratio` against `backgroundTone`, on the side that suits that background.
    static double foregroundTone(double backgroundTone, double ratio);
};

// The colour roles of the scheme.
namespace roles {
// Each palette's key colour, re-solved at the key colour's own tone.
DynamicColor primaryPaletteKeyColor();
DynamicColor secondaryPaletteKeyColor();
DynamicColor tertiaryPaletteKeyColor();
DynamicColor neutralPaletteKeyColor();
DynamicColor neutralVariantPaletteKeyColor();
DynamicColor background();
DynamicColor onBackground();
DynamicColor surface();
DynamicColor surfaceDim();
DynamicColor surfaceBright();
DynamicColor surfaceContainerLowest();
DynamicColor surfaceContainerLow();
DynamicColor surfaceContainer();
DynamicColor surfaceContainerHigh();
DynamicColor surfaceContainerHighest();
DynamicColor onSurface();
DynamicColor surfaceVariant();
DynamicColor onSurfaceVariant();
DynamicColor inverseSurface();
DynamicColor inverseOnSurface();
DynamicColor outline();
DynamicColor outlineVariant();
DynamicColor shadow();
DynamicColor scrim();
DynamicColor surfaceTint();
DynamicColor primary();
DynamicColor onPrimary();
DynamicColor primaryContainer();
DynamicColor onPrimaryContainer();
DynamicColor inversePrimary();
DynamicColor secondary();
DynamicColor onSecondary();
DynamicColor secondaryContainer();
DynamicColor onSecondaryContainer();
DynamicColor tertiary();
DynamicColor onTertiary();
DynamicColor tertiaryContainer();
DynamicColor onTertiaryContainer();
DynamicColor error();
DynamicColor onError();
DynamicColor errorContainer();
DynamicColor onErrorContainer();
DynamicColor primaryFixed();
DynamicColor primaryFixedDim();
DynamicColor onPrimaryFixed();
DynamicColor onPrimaryFixedVariant();
DynamicColor secondaryFixed();
DynamicColor secondaryFixedDim();
DynamicColor onSecondaryFixed();
DynamicColor onSecondaryFixedVariant();
DynamicColor tertiaryFixed();
DynamicColor tertiaryFixedDim();
DynamicColor onTertiaryFixed();
DynamicColor onTertiaryFixedVariant();
} // namespace roles

// Every role of a scheme resolved to a colour.
struct ColorScheme {
    bool isDark = false;
    Argb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0, inversePrimary = 0;
    Argb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    Argb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    Argb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    Argb primaryFixed = 0, primaryFixedDim = 0, onPrimaryFixed = 0, onPrimaryFixedVariant = 0;
    Argb secondaryFixed = 0, secondaryFixedDim = 0, onSecondaryFixed = 0, onSecondaryFixedVariant = 0;
    Argb tertiaryFixed = 0, tertiaryFixedDim = 0, onTertiaryFixed = 0, onTertiaryFixedVariant = 0;
    Argb background = 0, onBackground = 0;
    Argb surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0;
    Argb surfaceDim = 0, surfaceBright = 0;
    Argb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
         surfaceContainerHighest = 0;
    Argb inverseSurface = 0, inverseOnSurface = 0;
    Argb outline = 0, outlineVariant = 0;
    Argb shadow = 0, scrim = 0, surfaceTint = 0;

    static ColorScheme fromDynamicScheme(const DynamicScheme &scheme);
};

} // namespace m3
