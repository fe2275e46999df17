#pragma once

#include "theme/color_utils.h"

namespace m3 {

// The environment a colour is seen in; CAM16 appearance values depend on it.
struct ViewingConditions {
    double n = 0;
    double aw = 0;
    double nbb = 0;
    double ncb = 0;
    double c = 0;
    double nc = 0;
    Vec3 rgbD{};
    double fl = 0;
    double fLRoot = 0;
    double z = 0;

    // adaptingLuminance <= 0 selects the luminance of a mid-grey (L* 50) surround.
    static ViewingConditions make(Vec3 whitePoint = whitePointD65(), double adaptingLuminance = -1.0,
                                  double backgroundLstar = 50.0, double surround = 2.0,
                                  bool discountingIlluminant = false);
    // sRGB viewing conditions with a mid-grey background: the ones HCT is defined in.
    static const ViewingConditions &standard();
};

// The post-adaptation cone responses of a colour given by its achromatic term p2, its hue's sine and
// cosine and the chroma terms p1 and t: the step shared by the inverse model and the HCT solver's loop.
inline Vec3 cam16AdaptedResponses(double p1, double p2, double t, double hueSin, double hueCos)
{
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hueCos + 108.0 * t * hueSin);
    const double a = gamma * hueCos;
    const double b = gamma * hueSin;
    return {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
            (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
}

// CAM16 colour appearance: hue, chroma, lightness J, colourfulness M, saturation s, brightness Q and
// the CAM16-UCS coordinates J*, a*, b*.
struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;
    double q = 0;
    double m = 0;
    double s = 0;
    double jstar = 0;
    double astar = 0;
    double bstar = 0;

    static Cam16 fromArgb(Argb argb);
    static Cam16 fromArgbInViewingConditions(Argb argb, const ViewingConditions &conditions);
    static Cam16 fromXyzInViewingConditions(double x, double y, double z, const ViewingConditions &conditions);
    static Cam16 fromJch(double j, double c, double h);
    static Cam16 fromJchInViewingConditions(double j, double c, double h, const ViewingConditions &conditions);

    Argb toArgb() const;
    Vec3 xyzInViewingConditions(const ViewingConditions &conditions) const;
    Argb viewed(const ViewingConditions &conditions) const;
};

} // namespace m3
