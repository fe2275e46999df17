#pragma once

#include "theme/cam16.h"

namespace m3 {

// Hue and chroma of CAM16 with the tone (L*) of CIELAB: the colour space of the Material 3 colour
// system. Built from any hue/chroma/tone request, it holds the nearest sRGB colour that exists.
class Hct {
public:
  static Hct from(double hue, double chroma, double tone);
  static Hct fromArgb(Argb argb);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  Argb toArgb() const { return argb_; }

  // The colour as it appears in the given viewing conditions, expressed back in standard ones.
  Hct inViewingConditions(const ViewingConditions& conditions) const;

private:
  explicit Hct(Argb argb);

  double hue_ = 0;
  double chroma_ = 0;
  double tone_ = 0;
  Argb argb_ = 0xff000000u;
};

// Finds the sRGB colour with the requested HCT hue and tone and the chroma nearest to the request.
Argb solveHctToArgb(double hueDegrees, double chroma, double lstar);

} // namespace m3
