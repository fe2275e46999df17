#pragma once

namespace m3 {

// WCAG contrast ratios between tones (L*), and tones that reach a ratio against another.
double ratioOfTones(double toneA, double toneB);
// The lighter / darker tone reaching the ratio against `tone`, or -1 when none exists.
double lighterTone(double tone, double ratio);
double darkerTone(double tone, double ratio);
// Same, but 100 / 0 when the ratio cannot be reached.
double lighterToneUnsafe(double tone, double ratio);
double darkerToneUnsafe(double tone, double ratio);

// A contrast requirement at the contrast levels -1 (low), 0 (normal), 0.5 (medium) and 1 (high),
// interpolated linearly in between.
struct ContrastCurve {
    double low;
    double normal;
    double medium;
    double high;

    double get(double contrastLevel) const;
};

} // namespace m3
