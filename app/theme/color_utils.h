#pragma once

#include <array>
#include <cstdint>

// Colour science of the Material 3 colour system: sRGB, CIE XYZ / L*, CAM16, HCT, tonal palettes and
// the dynamic scheme roles. ARGB values are 0xAARRGGBB.
namespace m3 {

using Argb = std::uint32_t;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr int redFromArgb(Argb argb)
{
    return (argb >> 16) & 0xff;
}
constexpr int greenFromArgb(Argb argb)
{
    return (argb >> 8) & 0xff;
}
constexpr int blueFromArgb(Argb argb)
{
    return argb & 0xff;
}
constexpr int alphaFromArgb(Argb argb)
{
    return (argb >> 24) & 0xff;
}
constexpr Argb argbFromRgb(int red, int green, int blue)
{
    return 0xff000000u | (Argb(red & 0xff) << 16) | (Argb(green & 0xff) << 8) | Argb(blue & 0xff);
}

Vec3 matrixMultiply(const Vec3 &row, const Mat3 &matrix);

// sRGB component 0..255 to linear 0..100, and back (rounded and clamped to 0..255).
double linearized(int rgbComponent);
int delinearized(double rgbComponent);

Argb argbFromLinrgb(const Vec3 &linrgb);
Argb argbFromXyz(double x, double y, double z);
Vec3 xyzFromArgb(Argb argb);

// L* (tone) <-> relative luminance Y (0..100).
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
Argb argbFromLstar(double lstar);

constexpr Vec3 whitePointD65()
{
    return {95.047, 100.0, 108.883};
}

double sanitizeDegrees(double degrees);
double signum(double value);

} // namespace m3
