/*
 * Measures contrast between tones and finds tones that reach a wanted ratio, by going from L* to
 * luminance Y, solving the ratio there and converting back. The plain searches report failure as
 * -1, which their Unsafe variants replace with the end of the scale. ContrastCurve supplies the
 * ratio to ask for.
 */
#include "theme/contrast.h"

#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>

namespace m3 {

namespace {

double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2);
    // Equal values land in the first choice and give a ratio of 1.
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

} // namespace

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

double lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double darkY = yFromLstar(tone);
    // The ratio formula solved for the lighter side: tone 0 with ratio 4.5 needs Y 17.5.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04) {
        return -1.0;
    }
    // The tone is nudged by 0.4 because rounding to sRGB can lose a little contrast.
    const double value = lstarFromY(lightY) + 0.4;
    // Catches ratios beyond white: tone 50 with ratio 7 would need Y of about 159.
    if (value < 0.0 || value > 100.0) {
        return -1.0;
    }
    return value;
}

double darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0) {
        return -1.0;
    }
    const double lightY = yFromLstar(tone);
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04) {
        return -1.0;
    }
    // Nudged down for the same reason as the lighter tone: tone 100 with ratio 4.5 gives about
    // 49.9, returned as 49.5.
    const double value = lstarFromY(darkY) - 0.4;
    if (value < 0.0 || value > 100.0) {
        return -1.0;
    }
    return value;
}

double lighterToneUnsafe(double tone, double ratio)
{
    const double safe = lighterTone(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerToneUnsafe(double tone, double ratio)
{
    const double safe = darkerTone(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

double ContrastCurve::get(double contrastLevel) const
{
    if (contrastLevel <= -1.0) {
        return low;
    }
    if (contrastLevel < 0.0) {
        return lerp(low, normal, contrastLevel + 1.0);
    }
    if (contrastLevel < 0.5) {
        // The level is rescaled to 0..1 within its segment, so 0.25 lies halfway between normal
        // and medium: 7 and 11 give 9.
        return lerp(normal, medium, contrastLevel / 0.5);
    }
    if (contrastLevel < 1.0) {
        return lerp(medium, high, (contrastLevel - 0.5) / 0.5);
    }
    return high;
}

} // namespace m3
