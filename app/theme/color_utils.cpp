/*
 * Carries colours between sRGB bytes, linear channels, XYZ and L*, without any state. Reading an
 * ARGB value linearizes its channels and then applies a matrix; writing applies the inverse
 * matrix, then encodes and clamps. Alpha is ignored on reading and set to opaque on writing.
 */
#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>

namespace m3 {

namespace {

constexpr Mat3 srgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

constexpr Mat3 xyzToSrgb = {{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};

constexpr double labEpsilon = 216.0 / 24389.0;
constexpr double labKappa = 24389.0 / 27.0;

double labF(double t)
{
    // The two pieces meet at labEpsilon: its cube root is 6/29, and (8 + 16) / 116 is the same.
    return t > labEpsilon ? std::cbrt(t) : (labKappa * t + 16.0) / 116.0;
}

double labInvf(double ft)
{
    const double ft3 = ft * ft * ft;
    // Testing the cube puts the switch at the same point as in labF(), so the two undo each other.
    return ft3 > labEpsilon ? ft3 : (116.0 * ft - 16.0) / labKappa;
}

// Rounds halves up, as the reference implementation does.
int roundHalfUp(double value)
{
    // -2.5 gives -2 here, where std::round would give -3.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

Vec3 matrixMultiply(const Vec3 &row, const Mat3 &matrix)
{
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        // Each result is the product of one matrix row with the vector, so the argument acts as a
        // column despite its name.
        out[i] = row[0] * matrix[i][0] + row[1] * matrix[i][1] + row[2] * matrix[i][2];
    }
    return out;
}

double linearized(int rgbComponent)
{
    const double normalized = rgbComponent / 255.0;
    if (normalized <= 0.040449936) {
        return normalized / 12.92 * 100.0;
    }
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // The clamp handles linear values outside 0..100, which XYZ colours beyond sRGB produce.
    return std::clamp(roundHalfUp(value * 255.0), 0, 255);
}

Argb argbFromLinrgb(const Vec3 &linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Argb argbFromXyz(double x, double y, double z)
{
    return argbFromLinrgb(matrixMultiply({x, y, z}, xyzToSrgb));
}

Vec3 xyzFromArgb(Argb argb)
{
    return matrixMultiply(
        {linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)), linearized(blueFromArgb(argb))}, srgbToXyz);
}

double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(Argb argb)
{
    return lstarFromY(xyzFromArgb(argb)[1]);
}

Argb argbFromLstar(double lstar)
{
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input, so -30 stays -30 until 360 is added, giving 330.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) {
        degrees += 360.0;
    }
    return degrees;
}

double signum(double value)
{
    return value < 0 ? -1.0 : value == 0 ? 0.0 : 1.0;
}

} // namespace m3
