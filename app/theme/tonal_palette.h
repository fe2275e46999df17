#pragma once

#include "theme/hct.h"

#include <map>

namespace m3 {

// All tones of one hue and chroma. Tones whose requested chroma is out of gamut get the most
// chromatic colour that exists at that hue and tone.
class TonalPalette {
public:
  static TonalPalette fromHueAndChroma(double hue, double chroma);
  static TonalPalette fromHct(const Hct& hct);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  const Hct& keyColor() const { return keyColor_; }

  Argb tone(int tone) const;
  Hct getHct(double tone) const { return Hct::from(hue_, chroma_, tone); }

private:
  TonalPalette(double hue, double chroma, Hct keyColor);

  double hue_;
  double chroma_;
  Hct keyColor_;
  mutable std::map<int, Argb> cache_;
};

// The colour of the palette's hue nearest to tone 50 that still reaches the requested chroma (or the
// most chromatic one when no tone does).
Hct createKeyColor(double hue, double chroma);

} // namespace m3
