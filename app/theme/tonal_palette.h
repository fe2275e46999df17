#pragma once

#include "theme/hct.h"

#include <map>

namespace m3 {

// All tones of one hue and chroma. Tones whose requested chroma is out of gamut get the most
// chromatic colour that exists at that hue and tone.
class TonalPalette {
public:
    static TonalPalette fromHueAndChroma(double hue, double chroma);
    static TonalPalette fromHct(const Hct &hct);

    double hue() const { return mHue; }
    double chroma() const { return mChroma; }
    const Hct &keyColor() const { return mKeyColor; }

    Argb tone(int tone) const;
    Hct getHct(double tone) const { return Hct::from(mHue, mChroma, tone); }

private:
    TonalPalette(double hue, double chroma, Hct keyColor);

    double mHue;
    double mChroma;
    Hct mKeyColor;
    mutable std::map<int, Argb> mCache;
};

// The colour of the palette's hue nearest to tone 50 that still reaches the requested chroma (or the
// most chromatic one when no tone does).
Hct createKeyColor(double hue, double chroma);

} // namespace m3
