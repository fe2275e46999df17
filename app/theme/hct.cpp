/*
 * Turns a requested hue, chroma and tone into an sRGB colour and measures sRGB colours back into
 * those terms. Hct::from passes a request to solveHctToArgb, which answers greys directly, then
 * tries the Newton search in findResultByJ and, when that finds no colour inside sRGB, bisects
 * along the surface of the RGB cube in bisectToLimit. The constructor then measures the colour
 * that came out, so an Hct reports what was reached, which can differ from the request. Within the
 * solver, linear channels and luminance run from 0 to 100 and hues are radians.
 */
#include "theme/hct.h"

#include <cmath>
#include <numbers>

namespace m3 {

Hct::Hct(Argb argb) : mArgb(argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    mHue = cam.hue;
    mChroma = cam.chroma;
    mTone = lstarFromArgb(argb);
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return Hct(solveHctToArgb(hue, chroma, tone));
}

Hct Hct::fromArgb(Argb argb)
{
    return Hct(argb);
}

Hct Hct::inViewingConditions(const ViewingConditions &conditions) const
{
    const Vec3 viewed = Cam16::fromArgb(mArgb).xyzInViewingConditions(conditions);
    const Cam16 recast =
        Cam16::fromXyzInViewingConditions(viewed[0], viewed[1], viewed[2], ViewingConditions::standard());
    // The tone is taken from the viewed luminance, since the CAM16 lightness in recast is a
    // different scale from L*.
    return from(recast.hue, recast.chroma, lstarFromY(viewed[1]));
}

namespace {

constexpr double pi = std::numbers::pi;

// This matrix and linrgbFromScaledDiscount are inverses: hueOf goes forward with the one,
// findResultByJ comes back with the other, so neither can be changed alone. Neither takes viewing
// conditions, which ties the solver to the standard ones.
constexpr Mat3 scaledDiscountFromLinrgb = {{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};

constexpr Mat3 linrgbFromScaledDiscount = {{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};

constexpr Vec3 yFromLinrgb = {0.2126, 0.7152, 0.0722};

// Linear values where a delinearised channel crosses from one integer to the next (k + 0.5).
const std::array<double, 255> &criticalPlanes()
{
    // Built once, on the first call. Entry i is the border between channel values i and i + 1;
    // entry 0 is 0.5 / 255 / 12.92 * 100, about 0.015.
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> values{};
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            values[i] = normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                                  : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return values;
    }();
    return planes;
}

double sanitizeRadians(double angle)
{
    // std::fmod keeps the sign of its first argument, so four full turns are added to make it
    // positive: -pi/2 becomes 7.5 pi and then 1.5 pi. Angles below -8 pi would still come out
    // negative.
    return std::fmod(angle + pi * 8.0, pi * 2.0);
}

double trueDelinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return value * 255.0;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaledDiscount = matrixMultiply(linrgb, scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaledDiscount[0]);
    const double gA = chromaticAdaptation(scaledDiscount[1]);
    const double bA = chromaticAdaptation(scaledDiscount[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

bool areInCyclicOrder(double a, double b, double c)
{
    // Asks whether b is met before c when turning upwards from a. Comparing distances from a copes
    // with the wrap: 350, 10 and 30 degrees give 20 < 40. It also lets hueOf's range of -pi to pi
    // meet a target of 0 to 2 pi.
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target)
{
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    // Luminance is linear in the channels, so the point stays on the plane of its two ends. They
    // must differ on this axis, or the division is by zero; bisectToLimit skips equal ones.
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The n-th of the 12 edges of the linear RGB cube intersected with the plane of luminance y, or
// (-1, -1, -1) when that edge does not reach the plane.
Vec3 nthVertex(double y, int n)
{
    const double kR = yFromLinrgb[0];
    const double kG = yFromLinrgb[1];
    const double kB = yFromLinrgb[2];
    // These two values run the fixed channels through the corners (0, 0), (0, 100), (100, 0) and
    // (100, 100). For y = 50, n = 4 sets blue and red to 0 and gives green 50 / 0.7152, about
    // 69.9, a vertex; n = 0 would need red 235 and is rejected.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA;
        const double b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    if (n < 8) {
        const double b = coordA;
        const double r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    const double r = coordA;
    const double g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
}

// The two vertices of the constant-luminance polygon between which the target hue lies.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0) {
            continue;
        }
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = mid;
            right = mid;
            leftHue = midHue;
            rightHue = midHue;
            initialized = true;
            continue;
        }
        // With a single vertex so far, left and right coincide and no hue counts as lying between
        // them, so uncut lets the second vertex split the full circle. Later vertices matter just
        // when they fall inside the remaining arc.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 midpoint(const Vec3 &a, const Vec3 &b)
{
    return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
}

int criticalPlaneBelow(double x)
{
    return static_cast<int>(std::floor(x - 0.5));
}
int criticalPlaneAbove(double x)
{
    return static_cast<int>(std::ceil(x - 0.5));
}

// The most chromatic in-gamut colour of the target hue and luminance y, on the surface of the cube.
Vec3 bisectToLimit(double y, double targetHue)
{
    const auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis]) {
            continue;
        }
        int lPlane = -1;
        int rPlane = 255;
        if (left[axis] < right[axis]) {
            // The planes are rounded outwards to enclose the segment: channel values 10.2 and 20.7
            // give planes 9 and 21, at 9.5 and 21.5.
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // The widest gap, from -1 to 255, shrinks to 1 in eight halvings. While the gap exceeds 1,
        // mPlane lies strictly between the ends, so the table is not indexed at -1 or 255.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) {
                break;
            }
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const double midPlaneCoordinate = criticalPlanes()[mPlane];
            const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return midpoint(left, right);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // A magnitude above 400 would make the base negative and its fractional power NaN; clamping
    // gives 0 instead.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton iteration on J for an in-gamut answer; 0 when the request lies outside sRGB.
Argb findResultByJ(double hueRadians, double chroma, double y)
{
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions &vc = ViewingConditions::standard();
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int iterationRound = 0; iterationRound < 5; ++iterationRound) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const Vec3 adapted = cam16AdaptedResponses(p1, p2, t, hSin, hCos);
        const Vec3 scaled = {inverseChromaticAdaptation(adapted[0]), inverseChromaticAdaptation(adapted[1]),
                             inverseChromaticAdaptation(adapted[2])};
        const Vec3 linrgb = matrixMultiply(scaled, linrgbFromScaledDiscount);
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) {
            return 0;
        }
        const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) {
            return 0;
        }
        // The fifth round accepts its result whatever the remaining error. The slack of 0.01 above
        // 100 lets rounding noise on a full channel pass.
        if (iterationRound == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) {
                return 0;
            }
            return argbFromLinrgb(linrgb);
        }
        // Newton step on the luminance, using that Y grows roughly with J squared.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

} // namespace

Argb solveHctToArgb(double hueDegrees, double chroma, double lstar)
{
    // Near-zero chroma has no meaningful hue, and the tone ends are black and white. Returning
    // here also keeps y off 0 and 100, where the cube's cross-section shrinks to a point.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) {
        return argbFromLstar(lstar);
    }
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180.0 * pi;
    const double y = yFromLstar(lstar);
    const Argb exact = findResultByJ(hueRadians, chroma, y);
    // 0 means that no in-gamut colour was found, so hue and tone are kept and the chroma gives
    // way.
    if (exact != 0) {
        return exact;
    }
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace m3
