#pragma once

#include "theme/cam16.h"

namespace m3 {

// Hue and chroma of CAM16 with the tone (L*) of CIELAB: the colour space of the Material 3 colour
// system. Built from any hue/chroma/tone request, it holds the nearest sRGB colour that exists.
class Hct {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(Argb argb);

    double hue() const { return mHue; }
    double chroma() const { return mChroma; }
    double tone() const { return mTone; }
    Argb toArgb() const { return mArgb; }

    // The colour as it appears in the given viewing conditions, expressed back in standard ones.
    Hct inViewingConditions(const ViewingConditions &conditions) const;

private:
    explicit Hct(Argb argb);

    double mHue = 0;
    double mChroma = 0;
    double mTone = 0;
    Argb mArgb = 0xff000000u;
};

// Finds the sRGB colour with the requested HCT hue and tone and the chroma nearest to the request.
Argb solveHctToArgb(double hueDegrees, double chroma, double lstar);

} // namespace m3
