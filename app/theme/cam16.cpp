/*
 * Turns colours into CAM16 appearance values and back. Whatever depends only on the surroundings
 * is worked out in make(), and standard() keeps one such set for the calls that name none. Going
 * forward, XYZ is split into three channels, which are adapted to the white point, compressed and
 * combined into hue, lightness and chroma; going back, those steps are undone in reverse order. A
 * round trip needs the same conditions both ways.
 */
#include "theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace m3 {

namespace {

constexpr double pi = std::numbers::pi;

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

double toRadians(double degrees)
{
    return degrees * pi / 180.0;
}

// The CAM16-UCS coordinates from lightness, colourfulness and hue.
void setUcs(Cam16 &cam)
{
    const double hueRadians = toRadians(cam.hue);
    // Leaves 0 and 100 in place and lifts the middle of the scale: J 50 becomes 85 / 1.35, about
    // 63.
    cam.jstar = (1.0 + 100.0 * 0.007) * cam.j / (1.0 + 0.007 * cam.j);
    // log1p keeps its precision near zero, so almost grey colours still get an accurate mstar.
    const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * cam.m);
    cam.astar = mstar * std::cos(hueRadians);
    cam.bstar = mstar * std::sin(hueRadians);
}

} // namespace

ViewingConditions ViewingConditions::make(Vec3 whitePoint, double adaptingLuminance, double backgroundLstar,
                                          double surround, bool discountingIlluminant)
{
    if (adaptingLuminance <= 0) {
        // Y is about 18.4 for L* 50, so the default luminance comes to about 11.7.
        adaptingLuminance = 200.0 / pi * yFromLstar(50.0) / 100.0;
    }
    // A black background would divide by zero below.
    backgroundLstar = std::max(0.1, backgroundLstar);
    // fromXyzInViewingConditions() repeats these coefficients. The white point and the colours
    // must pass through the same matrix, so change both together, along with the inverse in
    // xyzInViewingConditions().
    const Mat3 xyzToCam16Rgb = {{
        {0.401288, 0.650173, -0.051461},
        {-0.250268, 1.204414, 0.045854},
        {-0.002079, 0.048952, 0.953127},
    }};
    const Vec3 rgbW = matrixMultiply(whitePoint, xyzToCam16Rgb);

    const double f = 0.8 + surround / 10.0;
    // Surround 0 gives f 0.8 and c 0.525, 1 gives 0.9 and 0.59, and 2 gives 1.0 and 0.69.
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = discountingIlluminant ? 1.0 : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    const double nc = f;
    // With d at 1 the gains bring the white point to 100 in each channel; with d at 0 they are all
    // 1 and nothing is adapted.
    const Vec3 rgbD = {d * (100.0 / rgbW[0]) + 1.0 - d, d * (100.0 / rgbW[1]) + 1.0 - d,
                       d * (100.0 / rgbW[2]) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / whitePoint[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const double ncb = nbb;
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        // The same compression as adapt() below but without its sign handling, so the white point
        // must give channels that are not negative.
        const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    // Uses the weights of p2 in the forward path, so the white point itself has ac equal to aw and
    // gets J 100.
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;

    ViewingConditions vc;
    vc.n = n;
    vc.aw = aw;
    vc.nbb = nbb;
    vc.ncb = ncb;
    vc.c = c;
    vc.nc = nc;
    vc.rgbD = rgbD;
    vc.fl = fl;
    vc.fLRoot = std::pow(fl, 0.25);
    vc.z = z;
    return vc;
}

const ViewingConditions &ViewingConditions::standard()
{
    // Built on the first call, once even if several threads arrive together, and shared from then
    // on.
    static const ViewingConditions instance = make();
    return instance;
}

Cam16 Cam16::fromArgb(Argb argb)
{
    return fromArgbInViewingConditions(argb, ViewingConditions::standard());
}

Cam16 Cam16::fromArgbInViewingConditions(Argb argb, const ViewingConditions &conditions)
{
    const Vec3 xyz = xyzFromArgb(argb);
    return fromXyzInViewingConditions(xyz[0], xyz[1], xyz[2], conditions);
}

Cam16 Cam16::fromXyzInViewingConditions(double x, double y, double z, const ViewingConditions &vc)
{
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;

    const auto adapt = [&](double component, double d) {
        const double discounted = d * component;
        // The power is taken of the absolute value, because a negative base with a fractional
        // exponent gives NaN; signum() puts the sign back.
        const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        return signum(discounted) * 400.0 * af / (af + 27.13);
    };
    const double rA = adapt(rC, vc.rgbD[0]);
    const double gA = adapt(gC, vc.rgbD[1]);
    const double bA = adapt(bC, vc.rgbD[2]);

    // Equal responses cancel in both a and b (11 - 12 + 1 and 1 + 1 - 2 are zero), so a neutral
    // colour ends up with chroma 0.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    const double atanDegrees = std::atan2(b, a) * 180.0 / pi;
    // atan2 gives -180 to 180, so -90 becomes 270.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.fLRoot;

    // The shift does not change eHue, since the cosine repeats every 360 degrees; the inverse can
    // therefore use the plain hue.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(toRadians(huePrime) + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where a, b and u are all 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    const double c = alpha * std::sqrt(j / 100.0);
    const double m = c * vc.fLRoot;
    const double s = 50.0 * std::sqrt((alpha * vc.c) / (vc.aw + 4.0));

    Cam16 cam;
    cam.hue = hue;
    cam.chroma = c;
    cam.j = j;
    cam.q = q;
    cam.m = m;
    cam.s = s;
    setUcs(cam);
    return cam;
}

Cam16 Cam16::fromJch(double j, double c, double h)
{
    return fromJchInViewingConditions(j, c, h, ViewingConditions::standard());
}

Cam16 Cam16::fromJchInViewingConditions(double j, double c, double h, const ViewingConditions &vc)
{
    Cam16 cam;
    cam.hue = h;
    cam.chroma = c;
    cam.j = j;
    cam.q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.fLRoot;
    cam.m = c * vc.fLRoot;
    // Takes the lightness factor out of the chroma again, to reach the alpha that saturation is
    // built on.
    const double alpha = c / std::sqrt(j / 100.0);
    cam.s = 50.0 * std::sqrt((alpha * vc.c) / (vc.aw + 4.0));
    setUcs(cam);
    return cam;
}

Argb Cam16::toArgb() const
{
    return viewed(ViewingConditions::standard());
}

Vec3 Cam16::xyzInViewingConditions(const ViewingConditions &vc) const
{
    // Black would divide by zero here, and a colour without chroma needs no division, so both take
    // alpha 0.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hRad = toRadians(hue);

    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    // Inverts the power that gave J: the exponent c * z becomes 1 / c / z.
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;

    const double hSin = std::sin(hRad);
    const double hCos = std::cos(hRad);

    const Vec3 adapted = cam16AdaptedResponses(p1, p2, t, hSin, hCos);
    const auto unadapt = [&](double response, double d) {
        // Solves 400 * x / (x + 27.13) for x. The lower bound of 0 keeps a response beyond 400
        // from reaching the power as a negative base.
        const double base = std::max(0.0, (27.13 * std::abs(response)) / (400.0 - std::abs(response)));
        return signum(response) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / d;
    };
    const double rF = unadapt(adapted[0], vc.rgbD[0]);
    const double gF = unadapt(adapted[1], vc.rgbD[1]);
    const double bF = unadapt(adapted[2], vc.rgbD[2]);

    return {1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF, 0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF,
            -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF};
}

Argb Cam16::viewed(const ViewingConditions &conditions) const
{
    // Colours outside sRGB come back with their channels clamped, by delinearized().
    const Vec3 xyz = xyzInViewingConditions(conditions);
    return argbFromXyz(xyz[0], xyz[1], xyz[2]);
}

} // namespace m3
