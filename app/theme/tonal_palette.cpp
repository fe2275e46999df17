/*
 * Produces the colours of one hue and chroma at different tones, computing each tone on first
 * request and caching it. A palette made from a hue and chroma searches for its key colour with
 * createKeyColor(), while one made from an Hct uses that colour as its key.
 */
#include "theme/tonal_palette.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace m3 {

TonalPalette::TonalPalette(double hue, double chroma, Hct keyColor) : mHue(hue), mChroma(chroma), mKeyColor(keyColor)
{
}

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma)
{
    return TonalPalette(hue, chroma, createKeyColor(hue, chroma));
}

TonalPalette TonalPalette::fromHct(const Hct &hct)
{
    return TonalPalette(hct.hue(), hct.chroma(), hct);
}

// Fills the cache although it is const, so calls on one palette from several threads need outside
// locking.
Argb TonalPalette::tone(int tone) const
{
    if (const auto found = mCache.find(tone); found != mCache.end()) {
        return found->second;
    }
    Argb argb = 0;
    const bool yellow = mHue >= 105.0 && mHue < 125.0;
    if (tone == 99 && yellow) {
        // Tone 99 of yellow hues comes out greenish; the average of 98 and 100 reads as a clean near-white.
        const Argb t98 = this->tone(98);
        const Argb t100 = this->tone(100);
        // Halves round up: 250 and 255 average to 253. The calls for tones 98 and 100 take the
        // other branch, so the recursion ends there.
        const auto average = [](int a, int b) { return static_cast<int>(std::floor((a + b) / 2.0 + 0.5)); };
        argb =
            argbFromRgb(average(redFromArgb(t98), redFromArgb(t100)), average(greenFromArgb(t98), greenFromArgb(t100)),
                        average(blueFromArgb(t98), blueFromArgb(t100)));
    } else {
        argb = Hct::from(mHue, mChroma, tone).toArgb();
    }
    mCache[tone] = argb;
    return argb;
}

Hct createKeyColor(double hue, double requestedChroma)
{
    constexpr double pivotTone = 50.0;
    constexpr int toneStepSize = 1;
    constexpr double epsilon = 0.01;
    constexpr double maxChromaValue = 200.0;

    std::unordered_map<int, double> chromaCache;
    const auto maxChroma = [&](int tone) {
        if (const auto found = chromaCache.find(tone); found != chromaCache.end()) {
            return found->second;
        }
        // Asking for more chroma than the hue can reach yields the highest chroma available at
        // this tone.
        const double chroma = Hct::from(hue, maxChromaValue, tone).chroma();
        chromaCache[tone] = chroma;
        return chroma;
    };

    // Binary search over integer tones for the tone closest to 50 with enough chroma. The chroma limit
    // of a hue rises to one peak and falls again, so the search follows the slope towards the peak.
    int lowerTone = 0;
    int upperTone = 100;
    while (lowerTone < upperTone) {
        const int midTone = (lowerTone + upperTone) / 2;
        const bool isAscending = maxChroma(midTone) < maxChroma(midTone + toneStepSize);
        const bool sufficientChroma = maxChroma(midTone) >= requestedChroma - epsilon;
        if (sufficientChroma) {
            // Drops the half farther from 50. If every probed tone has enough chroma, the bounds
            // go from 0..100 to 50..100, then 50..75, and close in on 50.
            if (std::abs(lowerTone - pivotTone) < std::abs(upperTone - pivotTone)) {
                upperTone = midTone;
            } else {
                // With bounds 30 and 31 the midpoint is 30, so moving the lower bound would change
                // nothing and the loop would not end.
                if (lowerTone == midTone) {
                    return Hct::from(hue, requestedChroma, lowerTone);
                }
                lowerTone = midTone;
            }
        } else if (isAscending) {
            // The midpoint itself has too little chroma, so it is excluded.
            lowerTone = midTone + toneStepSize;
        } else {
            upperTone = midTone;
        }
    }
    // If no tone has the requested chroma, the bounds meet around the peak and the colour gets
    // what chroma is available there.
    return Hct::from(hue, requestedChroma, lowerTone);
}

} // namespace m3
